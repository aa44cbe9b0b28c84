// What the virtual card costs: one signature through the module (C_SignInit + C_Sign with
// CKM_SHA256_RSA_PKCS) beside the same raw-signature POST made straight with libcurl on one kept-alive
// handle, with 1 and 8 threads, so that the ratio of the two can be read off one run; and the start-up a
// host goes through (C_Initialize, C_GetSlotList, C_FindObjects over every slot) with 10 registered
// identities. The server is the fake authority server on loopback, so the figures are the client's cost.
#include <fstream>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <p11-kit/pkcs11.h>

#include "e2e/IdentityRegistration.h"
#include "support/FakeAuthorityServer.h"
#include "support/TemporaryDirectory.h"
#include "support/TestDeployment.h"

namespace {

constexpr int kIdentities = 10;
constexpr const char* kAccessToken = "bench-access-token-3e9a";
const std::string kDocument(1024, 'v');

std::string identityId(int index) { return "bench-identity-" + std::to_string(index); }

// The server, a group container with kIdentities RSA identities registered, and this process's
// environment pointed at both, as a host of the module would have it.
class SigningWorld {
public:
    static SigningWorld& shared() {
        static SigningWorld world;
        return world;
    }

    const FakeAuthorityServer& server() const { return server_; }
    const TemporaryDirectory& folder() const { return folder_; }

private:
    SigningWorld() {
        server_.acceptToken(kAccessToken);
        const nlohmann::json servers{{"desaProfDomain", server_.baseUrl()}, {"desaCiudDomain", server_.baseUrl()}};
        setenv("VANTREO_DEPLOYMENT", writeTestDeployment(folder_.path(), servers).c_str(), 1);
        setenv("VANTREO_TOKEN_MODULE", TOKEN_MODULE_PATH, 1);
        setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        setenv("HOME", folder_.path().c_str(), 1);
        setenv("SSL_CERT_FILE", server_.caFile().c_str(), 1);
        for (int index = 0; index < kIdentities; ++index) registerIdentity(index);
    }

    void registerIdentity(int index) {
        const auto& identity = server_.addIdentity(identityId(index), SignIdentityKind::Rsa);
        const auto certificate = SecCertificate::fromData(identity.certificateDer());
        const KalvorUserType kind = index % 2 == 0 ? KalvorUserType::citizen : KalvorUserType::profesional;
        if (!certificate || !e2e::registerIdentity(kAccessToken, identity.id(), kind, *certificate))
            throw std::runtime_error("cannot register " + identity.id());
    }

    FakeAuthorityServer server_;
    TemporaryDirectory folder_;
};

void check(CK_RV rv, const char* call) {
    if (rv != CKR_OK) throw std::runtime_error(std::string(call) + " failed: " + std::to_string(rv));
}

// A loaded copy of the module. A copy at another path is a separate instance with state of its own.
class Module {
public:
    explicit Module(const std::filesystem::path& file) : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
        auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"));
        if (getFunctionList == nullptr) throw std::runtime_error("no C_GetFunctionList");
        check(getFunctionList(&functions_), "C_GetFunctionList");
    }

    CK_FUNCTION_LIST* operator->() const { return functions_; }

    // With OS locking, as a host that calls from several threads asks for it.
    void initialize() const {
        CK_C_INITIALIZE_ARGS arguments{};
        arguments.flags = CKF_OS_LOCKING_OK;
        check(functions_->C_Initialize(&arguments), "C_Initialize");
    }

    std::vector<CK_SLOT_ID> slotsWithTokens() const {
        CK_ULONG count = 0;
        check(functions_->C_GetSlotList(CK_TRUE, nullptr, &count), "C_GetSlotList");
        std::vector<CK_SLOT_ID> slots(count);
        check(functions_->C_GetSlotList(CK_TRUE, slots.data(), &count), "C_GetSlotList");
        slots.resize(count);
        return slots;
    }

    std::vector<CK_OBJECT_HANDLE> findObjects(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> pattern) const {
        check(functions_->C_FindObjectsInit(session, pattern.data(), pattern.size()), "C_FindObjectsInit");
        std::vector<CK_OBJECT_HANDLE> found;
        std::array<CK_OBJECT_HANDLE, 16> batch{};
        for (CK_ULONG count = 0;
             functions_->C_FindObjects(session, batch.data(), batch.size(), &count) == CKR_OK && count > 0;)
            found.insert(found.end(), batch.begin(), batch.begin() + count);
        check(functions_->C_FindObjectsFinal(session), "C_FindObjectsFinal");
        return found;
    }

private:
    void* handle_;
    CK_FUNCTION_LIST* functions_ = nullptr;
};

// The module the signing benchmarks share, initialised once for the whole run.
const Module& signingModule() {
    static const Module module = [] {
        SigningWorld::shared();
        Module loaded(TOKEN_MODULE_PATH);
        loaded.initialize();
        return loaded;
    }();
    return module;
}

// One session of a thread on the first identity's token, with its private key.
class SigningSession {
public:
    explicit SigningSession(const Module& module) : module_(module) {
        const auto slots = module_.slotsWithTokens();
        if (slots.empty()) throw std::runtime_error("no token");
        check(module_->C_OpenSession(slots.front(), CKF_SERIAL_SESSION, nullptr, nullptr, &session_), "C_OpenSession");
        CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
        const auto keys = module_.findObjects(session_, {{CKA_CLASS, &keyClass, sizeof keyClass}});
        if (keys.empty()) throw std::runtime_error("no private key");
        key_ = keys.front();
    }
    ~SigningSession() { module_->C_CloseSession(session_); }
    SigningSession(const SigningSession&) = delete;
    SigningSession& operator=(const SigningSession&) = delete;

    CK_ULONG sign(const std::string& data) {
        CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
        check(module_->C_SignInit(session_, &mechanism, key_), "C_SignInit");
        CK_ULONG length = signature_.size();
        auto* bytes = reinterpret_cast<CK_BYTE*>(const_cast<char*>(data.data()));
        check(module_->C_Sign(session_, bytes, data.size(), signature_.data(), &length), "C_Sign");
        return length;
    }

private:
    const Module& module_;
    CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE key_ = CK_INVALID_HANDLE;
    std::array<CK_BYTE, 1024> signature_{};
};

// Every signature appends a few lines to the diagnostic file, and once that file is at its cap each append
// rewrites it without its oldest line: the same signatures are measured with the file nearly empty and full.
std::filesystem::path diagnosticFile() {
    return SigningWorld::shared().folder() / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group" / "kalvor_diagnostic_log.txt";
}

void prepareDiagnosticFile(bool full) {
    std::ofstream file(diagnosticFile(), std::ios::trunc);
    const std::string line(127, '.');
    for (std::size_t size = 0; full && size + 2 * (line.size() + 1) < 1048576; size += line.size() + 1) file << line << '\n';
}

void BM_SignThroughModule(benchmark::State& state) {
    SigningSession session(signingModule());
    if (state.thread_index() == 0) prepareDiagnosticFile(state.range(0) == 1);
    for (auto _ : state) benchmark::DoNotOptimize(session.sign(kDocument));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == 1 ? "diagnostic file at its cap" : "diagnostic file below its cap");
}
// Below the cap, the runs are kept short enough that the file never reaches it.
BENCHMARK(BM_SignThroughModule)->Arg(0)->Threads(1)->Iterations(400)->UseRealTime();
BENCHMARK(BM_SignThroughModule)->Arg(0)->Threads(8)->Iterations(100)->UseRealTime();
BENCHMARK(BM_SignThroughModule)->Arg(1)->Threads(1)->Threads(8)->UseRealTime();

std::string base64(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string sha256(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The module's request made by hand: the same JSON body and headers on one easy handle, which keeps its
// connection alive from one request to the next.
class DirectSigner {
public:
    explicit DirectSigner(const FakeAuthorityServer& server)
        : handle_(curl_easy_init(), curl_easy_cleanup),
          url_(server.baseUrl() + std::string(FakeAuthorityServer::kRawSignaturePath).substr(1)),
          caFile_(server.caFile().string()) {
        headers_ = curl_slist_append(headers_, (std::string("Authorization: Bearer ") + kAccessToken).c_str());
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        curl_easy_setopt(handle_.get(), CURLOPT_URL, url_.c_str());
        curl_easy_setopt(handle_.get(), CURLOPT_CAINFO, caFile_.c_str());
        curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(handle_.get(), CURLOPT_TIMEOUT, 60L);
        curl_easy_setopt(handle_.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, &answer_);
    }
    ~DirectSigner() { curl_slist_free_all(headers_); }
    DirectSigner(const DirectSigner&) = delete;
    DirectSigner& operator=(const DirectSigner&) = delete;

    std::size_t sign(const std::string& data) {
        const nlohmann::json request{{"signature_algorithm", "rsa-sha256"},
                                     {"sign_identity_id", identityId(0)},
                                     {"digest_value", base64(sha256(data))}};
        const std::string body = request.dump();
        answer_.clear();
        curl_easy_setopt(handle_.get(), CURLOPT_POSTFIELDS, body.c_str());
        long status = 0;
        if (curl_easy_perform(handle_.get()) != CURLE_OK ||
            curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200 ||
            answer_.empty())
            throw std::runtime_error("direct raw-signature request failed");
        return answer_.size();
    }

private:
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle_;
    std::string url_;
    std::string caFile_;
    curl_slist* headers_ = nullptr;
    std::string answer_;
};

void BM_SignWithDirectRequest(benchmark::State& state) {
    DirectSigner signer(SigningWorld::shared().server());
    for (auto _ : state) benchmark::DoNotOptimize(signer.sign(kDocument));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignWithDirectRequest)->Threads(1)->Threads(8)->UseRealTime();

// A copy of the module beside its Info.json, so that its start-up is measured on an instance of its own
// and not on the one the signing benchmarks keep initialised.
const Module& startUpModule() {
    static const Module module = [] {
        const auto folder = SigningWorld::shared().folder() / "start-up";
        std::filesystem::create_directories(folder);
        const std::filesystem::path original(TOKEN_MODULE_PATH);
        for (const auto& name : {original.filename(), std::filesystem::path("Info.json")})
            std::filesystem::copy_file(original.parent_path() / name, folder / name,
                                       std::filesystem::copy_options::overwrite_existing);
        return Module(folder / original.filename());
    }();
    return module;
}

std::size_t objectsOnEverySlot(const Module& module) {
    std::size_t objects = 0;
    for (const CK_SLOT_ID slot : module.slotsWithTokens()) {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        check(module->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), "C_OpenSession");
        objects += module.findObjects(session, {}).size();
        module->C_CloseSession(session);
    }
    return objects;
}

void BM_StartUpWithTenIdentities(benchmark::State& state) {
    const Module& module = startUpModule();
    std::size_t objects = 0;
    for (auto _ : state) {
        module.initialize();
        objects = objectsOnEverySlot(module);
        module->C_Finalize(nullptr);
    }
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_StartUpWithTenIdentities)->Unit(benchmark::kMillisecond);

}  // namespace
