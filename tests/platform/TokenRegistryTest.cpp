#include <sys/stat.h>

#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/TKTokenDriverConfiguration.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"
#include "support/TestCertificateAuthority.h"

namespace {

std::string fileText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

class TokenRegistryTest : public testing::Test {
protected:
    void SetUp() override {
        std::ofstream(folder / "TokenExtensionKalvor.so") << "module";
        environment.set("XDG_DATA_HOME", (folder / "data").string());
        environment.set("VANTREO_TOKEN_MODULE", (folder / "TokenExtensionKalvor.so").string());
        KeyPointer key = TestCertificateAuthority::makeRsaKey();
        certificate = *SecCertificate::fromData(TestCertificateAuthority::derFromPem(authority.issueCertificate(key.get(), {"CN=Ana"})));
    }

    TKTokenDriverConfiguration driver() {
        auto configurations = TKTokenDriverConfiguration::driverConfigurations();
        EXPECT_EQ(configurations.size(), 1u);
        return configurations.begin()->second;
    }
    std::filesystem::path registryFile() const {
        return folder / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group" / "tokens.json";
    }
    // One configuration as the application registers an identity: its certificate, then its key.
    void registerIdentity(const TKTokenDriverConfiguration& configurations, const std::string& instanceID) {
        TKTokenConfiguration configuration = configurations.addTokenConfiguration(instanceID);
        auto key = TKTokenKeychainKey::make(*certificate, instanceID);
        key->label = instanceID;
        key->canSign = true;
        key->isSuitableForLogin = true;
        auto items = configuration.keychainItems();
        items.push_back(std::make_shared<TKTokenKeychainCertificate>(*certificate, instanceID));
        items.push_back(key);
        configuration.setKeychainItems(items);
    }

    TemporaryDirectory folder;
    ScopedEnvironment environment;
    TestCertificateAuthority authority;
    std::optional<SecCertificate> certificate;
};

TEST_F(TokenRegistryTest, TheDriverConfigurationExistsExactlyWhenThePluginIsInstalled) {
    EXPECT_EQ(TKTokenDriverConfiguration::driverConfigurations().begin()->first, "com.kalvor.vantreo.TokenExtensionKalvor");
    environment.set("VANTREO_TOKEN_MODULE", (folder / "missing.so").string());
    EXPECT_TRUE(TKTokenDriverConfiguration::driverConfigurations().empty());
    environment.set("VANTREO_TOKEN_MODULE", folder.path().string());  // a folder is no module
    EXPECT_TRUE(TKTokenDriverConfiguration::driverConfigurations().empty());
}

TEST_F(TokenRegistryTest, ARegisteredIdentityReadsBackWholeFromAPrivateFile) {
    const std::string instanceID = "token|identity-1|citizen";
    registerIdentity(driver(), instanceID);

    const auto configurations = driver().tokenConfigurations();
    ASSERT_EQ(configurations.size(), 1u);
    const TKTokenConfiguration& configuration = configurations.at(instanceID);
    ASSERT_EQ(configuration.keychainItems().size(), 2u);
    auto certificateItem = std::dynamic_pointer_cast<TKTokenKeychainCertificate>(configuration.keychainItems()[0]);
    auto keyItem = std::dynamic_pointer_cast<TKTokenKeychainKey>(configuration.keychainItems()[1]);
    ASSERT_TRUE(certificateItem && keyItem);
    EXPECT_EQ(certificateItem->objectID(), instanceID);
    EXPECT_EQ(certificateItem->data(), certificate->data());
    EXPECT_FALSE(certificateItem->label);
    EXPECT_EQ(keyItem->objectID(), instanceID);
    EXPECT_EQ(keyItem->label, instanceID);
    EXPECT_TRUE(keyItem->canSign);
    EXPECT_TRUE(keyItem->isSuitableForLogin);
    EXPECT_FALSE(keyItem->canDecrypt);
    EXPECT_EQ(keyItem->keyType(), SecCertificate::KeyType::rsa);
    EXPECT_EQ(keyItem->keySizeInBits(), 2048);
    EXPECT_EQ(keyItem->certificateData(), certificate->data());

    struct stat status {};
    ASSERT_EQ(stat(registryFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(TokenRegistryTest, AddingAgainStartsEmptyAndRemovingTakesOnlyThatConfiguration) {
    const auto configurations = driver();
    registerIdentity(configurations, "a|1|citizen");
    registerIdentity(configurations, "b|2|profesional");
    EXPECT_TRUE(configurations.addTokenConfiguration("a|1|citizen").keychainItems().empty());
    EXPECT_TRUE(configurations.tokenConfigurations().at("a|1|citizen").keychainItems().empty());
    configurations.removeTokenConfiguration("a|1|citizen");
    configurations.removeTokenConfiguration("never|registered|citizen");
    const auto left = configurations.tokenConfigurations();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.at("b|2|profesional").keychainItems().size(), 2u);
}

TEST_F(TokenRegistryTest, ItemsOfARemovedConfigurationDoNotBringItBack) {
    const auto configurations = driver();
    TKTokenConfiguration configuration = configurations.addTokenConfiguration("a|1|citizen");
    configurations.removeTokenConfiguration("a|1|citizen");
    configuration.setKeychainItems({std::make_shared<TKTokenKeychainCertificate>(*certificate, "a|1|citizen")});
    EXPECT_TRUE(configurations.tokenConfigurations().empty());
}

TEST_F(TokenRegistryTest, TheStampMovesWithEveryChangeOnly) {
    const TokenRegistry registry = TokenRegistry::forApplicationGroup();
    const TokenRegistry::Stamp none = registry.stamp();
    EXPECT_FALSE(none.exists);
    const auto configurations = driver();
    configurations.addTokenConfiguration("a|1|citizen");
    const TokenRegistry::Stamp first = registry.stamp();
    EXPECT_TRUE(first.exists);
    EXPECT_EQ(registry.stamp(), first);
    configurations.tokenConfigurations();
    EXPECT_EQ(registry.stamp(), first);
    configurations.addTokenConfiguration("a|1|citizen");  // same content, a new file all the same
    EXPECT_FALSE(registry.stamp() == first);
}

TEST_F(TokenRegistryTest, AMalformedFileReadsAsEmptyAndIsMovedAsideBeforeTheNextChange) {
    const auto configurations = driver();
    registerIdentity(configurations, "a|1|citizen");
    const std::string malformed[] = {"{\"version\":1,\"tokens\":[", "[]", "{\"version\":2,\"tokens\":[]}",
                                     "{\"version\":1,\"tokens\":[{\"instanceID\":\"x\",\"keychainItems\":"
                                     "[{\"class\":\"certificate\",\"objectID\":\"x\",\"certificate\":\"AAAA\"}]}]}"};
    for (const std::string& text : malformed) {
        std::ofstream(registryFile(), std::ios::trunc) << text;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(configurations.tokenConfigurations().empty()) << text;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("tokens.json"), std::string::npos);
        EXPECT_EQ(fileText(registryFile()), text);

        testing::internal::CaptureStderr();
        configurations.addTokenConfiguration("b|2|citizen");
        EXPECT_NE(testing::internal::GetCapturedStderr().find("moved aside"), std::string::npos);
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(registryFile().parent_path()))
            if (entry.path().filename().string().rfind("tokens.json.corrupt-", 0) == 0) {
                kept.push_back(fileText(entry.path()));
                std::filesystem::remove(entry.path());
            }
        EXPECT_EQ(kept, std::vector<std::string>{text});
        const auto now = configurations.tokenConfigurations();
        ASSERT_EQ(now.size(), 1u);
        EXPECT_TRUE(now.count("b|2|citizen"));
    }
}

TEST_F(TokenRegistryTest, TwoProcessesRegisteringAtOnceLoseNothing) {
    const auto certificateFile = folder / "certificate.der";
    std::ofstream(certificateFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(certificate->data().data()),
               static_cast<std::streamsize>(certificate->data().size()));
    constexpr int perProcess = 40;
    const std::filesystem::path tool = std::filesystem::path(TEST_TOOLS_DIR) / "TokenRegistryTool";
    ChildResult first;
    std::thread other([&] { first = runChild(tool, {"first", std::to_string(perProcess), certificateFile.string()}); });
    const ChildResult second = runChild(tool, {"second", std::to_string(perProcess), certificateFile.string()});
    other.join();
    ASSERT_EQ(first.exitCode, 0);
    ASSERT_EQ(second.exitCode, 0);

    const auto configurations = driver().tokenConfigurations();
    EXPECT_EQ(configurations.size(), 2u * perProcess);
    for (const auto& [instanceID, configuration] : configurations) {
        ASSERT_EQ(configuration.keychainItems().size(), 1u) << instanceID;
        EXPECT_EQ(configuration.keychainItems()[0]->objectID(), instanceID);
    }
}

}  // namespace
