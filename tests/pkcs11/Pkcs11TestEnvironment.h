#pragma once

#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>

#include "platform/SecCertificate.h"
#include "platform/TKTokenDriverConfiguration.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"
#include "support/FakeAuthorityServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"
#include "support/TestDeployment.h"

// What the module sees of the outside for the whole test program, set before its first C_Initialize since
// it reads its settings once per process: a data folder holding the registry, a deployment whose citizen
// server is the fake authority and whose professional server presents a certificate nobody trusts, and
// two registered identities (RSA and EC). The module is loaded once with dlopen, as a host loads it, from
// outside its installed place and without VANTREO_TOKEN_MODULE, as a browser loads it.
class Pkcs11TestEnvironment : public testing::Environment {
public:
    static constexpr const char* accessToken = "access-token-5f1c9e";
    static constexpr const char* rsaIdentity = "rsa-identity";
    static constexpr const char* ecIdentity = "ec-identity";
    static constexpr const char* rsaName = "Ana Rsa Signer";
    static constexpr const char* ecName = "Eneko Ec Signer";

    static Pkcs11TestEnvironment& shared() {
        static Pkcs11TestEnvironment* instance = new Pkcs11TestEnvironment;
        return *instance;
    }

    void SetUp() override {
        untrusted_ = std::make_unique<FakeAuthorityServer>(FakeAuthorityServerOptions{true});
        server_.acceptToken(accessToken);
        environment_.set("XDG_DATA_HOME", (folder_ / "data").string());
        environment_.set("XDG_CONFIG_HOME", (folder_ / "config").string());
        environment_.set("SSL_CERT_FILE", server_.caFile().string());
        environment_.set("VANTREO_DEPLOYMENT", writeTestDeployment(folder_.path(), {{"desaCiudDomain", server_.baseUrl()},
                                                                                    {"desaProfDomain", untrusted_->baseUrl()}})
                                                   .string());
        const auto& rsa = server_.addIdentity(rsaIdentity, SignIdentityKind::Rsa, {std::string("CN=") + rsaName});
        const auto& ec = server_.addIdentity(ecIdentity, SignIdentityKind::Ec, {std::string("CN=") + ecName});
        registerIdentity(instanceID(rsaIdentity), rsa.certificateDer());
        registerIdentity(instanceID(ecIdentity), ec.certificateDer());
        load();
    }

    static std::string instanceID(const std::string& identity, const std::string& kind = "citizen") {
        return std::string(accessToken) + "|" + identity + "|" + kind;
    }

    // As the application registers: only with a plug-in it sees installed.
    static void registerIdentity(const std::string& instanceID, const Data& certificateDer) {
        const auto drivers = applicationView();
        if (drivers.empty()) throw std::runtime_error("the plug-in's driver configuration is missing");
        const auto certificate = SecCertificate::fromData(certificateDer);
        auto configuration = drivers.begin()->second.addTokenConfiguration(instanceID);
        auto key = TKTokenKeychainKey::make(*certificate, instanceID);
        key->label = instanceID;
        key->canSign = true;
        key->isSuitableForLogin = true;
        configuration.setKeychainItems({std::make_shared<TKTokenKeychainCertificate>(*certificate, instanceID), key});
    }

    static void unregisterIdentity(const std::string& instanceID) {
        applicationView().begin()->second.removeTokenConfiguration(instanceID);
    }

    CK_FUNCTION_LIST& functions() { return *functions_; }
    FakeAuthorityServer& server() { return server_; }
    FakeAuthorityServer& untrustedServer() { return *untrusted_; }
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    Pkcs11TestEnvironment() = default;

    static std::map<std::string, TKTokenDriverConfiguration> applicationView() {
        const ScopedEnvironment installed("VANTREO_TOKEN_MODULE", TOKEN_MODULE_PATH);
        return TKTokenDriverConfiguration::driverConfigurations();
    }

    void load() {
        void* module = dlopen(TOKEN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
        if (getFunctionList == nullptr || getFunctionList(&functions_) != CKR_OK)
            throw std::runtime_error("the module gives no function list");
    }

    TemporaryDirectory folder_;
    ScopedEnvironment environment_;
    FakeAuthorityServer server_;
    std::unique_ptr<FakeAuthorityServer> untrusted_;
    CK_FUNCTION_LIST* functions_ = nullptr;
};
