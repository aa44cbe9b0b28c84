// What the virtual card costs a program that signs through it, in the production configuration: a copy of
// the plug-in beside an Info.json that asks for the production server set, whose addresses the deployment
// points at the fake authority server on loopback, so that the figures are the client's cost.
//   - one signature (C_SignInit + C_Sign, CKM_SHA256_RSA_PKCS) against the same raw-signature POST made
//     straight with libcurl on one kept-alive handle, the two interleaved so that their ratio comes from one run;
//   - eight threads signing, against eight threads posting directly, in alternating phases;
//   - a signature with the diagnostic file at its cap against one below it;
//   - start-up (C_Initialize to C_Finalize over ten cards) and private memory after 1,000 signatures, each in a
//     fresh process. Start-up runs first, with the file below its cap; the cap benchmark runs last.
#include <algorithm>
#include <array>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>

#include "Pkcs11Module.h"
#include "Pkcs11SigningSession.h"
#include "core/OauthTokenManager.h"
#include "e2e/IdentityRegistration.h"
#include "support/FakeAuthorityServer.h"
#include "support/FileContent.h"
#include "support/TemporaryDirectory.h"
#include "support/TestDeployment.h"
#include "support/TextParts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIdentities = 10;
constexpr int kThreads = 8;
constexpr const char* kAccessToken = "bench-access-token-3e9a";
const std::string kDocument(1024, 'v');

std::string identityId(int index) { return "bench-identity-" + std::to_string(index); }

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The server, a group container with kIdentities RSA identities registered and the access token stored,
// and this process's environment pointed at both, as a host of the module would have it.
class SigningWorld {
public:
    static SigningWorld& shared() {
        static SigningWorld world;
        return world;
    }

    const FakeAuthorityServer& server() const { return server_; }

    std::filesystem::path diagnosticFile() const {
        return folder_ / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group" / "kalvor_diagnostic_log.txt";
    }

    // A copy of the production module, so that each user of it has an instance of its own. Made once: a
    // loaded module stays mapped, and writing over it would pull the code from under its users.
    std::filesystem::path moduleCopy(const std::string& name) const {
        const auto folder = folder_ / "modules" / name;
        const std::filesystem::path original(PRODUCTION_MODULE_PATH);
        if (std::filesystem::create_directories(folder))
            for (const auto& file : {original.filename(), std::filesystem::path("Info.json")})
                std::filesystem::copy_file(original.parent_path() / file, folder / file);
        return folder / original.filename();
    }

private:
    SigningWorld() {
        server_.acceptToken(kAccessToken);
        const nlohmann::json servers{{"prodProfDomain", server_.baseUrl()}, {"prodCiudDomain", server_.baseUrl()}};
        setenv("VANTREO_DEPLOYMENT", writeTestDeployment(folder_.path(), servers).c_str(), 1);
        setenv("VANTREO_TOKEN_MODULE", PRODUCTION_MODULE_PATH, 1);
        setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        setenv("HOME", folder_.path().c_str(), 1);
        setenv("SSL_CERT_FILE", server_.caFile().c_str(), 1);
        for (int index = 0; index < kIdentities; ++index) registerIdentity(index);
        OauthTokenManager::shared().saveOauthToken(kAccessToken);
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

void emptyDiagnosticFile() { std::ofstream(SigningWorld::shared().diagnosticFile(), std::ios::trunc).flush(); }

// Lines short of the cap by less than two of them, so that every append trims.
void fillDiagnosticFileToItsCap() {
    std::ofstream file(SigningWorld::shared().diagnosticFile(), std::ios::trunc);
    const std::string line(127, '.');
    for (std::size_t size = 0; size + 2 * (line.size() + 1) < 1048576; size += line.size() + 1) file << line << '\n';
}

// The module's own lines: the filler that brings the file to its cap is not among them.
std::size_t moduleLines() {
    return occurrences(readFile(SigningWorld::shared().diagnosticFile()), "] [token-extension] ");
}

// The module's lines are in the file when its signature returns: a phase that misses some measured too little.
void checkModuleLines(std::size_t lines) {
    if (moduleLines() < lines) throw std::runtime_error("the module's diagnostic lines are missing");
}

// Lines a successful signature adds to the diagnostic file.
constexpr std::size_t kLinesPerSignature = 5;

const Pkcs11Module& signingModule() {
    static const Pkcs11Module module = [] {
        Pkcs11Module loaded(SigningWorld::shared().moduleCopy("signing"));
        loaded.initialize();
        return loaded;
    }();
    return module;
}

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

// The probe's one line of output, run as a fresh process that inherits this process's environment.
std::string probe(const std::string& arguments) {
    const std::string command = std::string(PROBE_PATH) + " " + arguments;
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot start " + command);
    std::array<char, 256> line{};
    const bool read = std::fgets(line.data(), line.size(), pipe.get()) != nullptr;
    if (!read || pclose(pipe.release()) != 0) throw std::runtime_error(command + " failed");
    return line.data();
}

void BM_StartUpWithTenCardsInAFreshProcess(benchmark::State& state) {
    const std::string module = SigningWorld::shared().moduleCopy("start-up").string();
    std::vector<double> milliseconds;
    long long objects = 0;
    for (auto _ : state) {
        emptyDiagnosticFile();
        long long microseconds = 0;
        std::sscanf(probe("start-up " + module).c_str(), "%lld %lld", &microseconds, &objects);
        state.SetIterationTime(static_cast<double>(microseconds) / 1e6);
        milliseconds.push_back(static_cast<double>(microseconds) / 1e3);
    }
    state.counters["median_ms"] = median(milliseconds);
    state.counters["objects"] = static_cast<double>(objects);
    state.SetLabel("production; C_Initialize to C_Finalize, the dlopen left out");
}
BENCHMARK(BM_StartUpWithTenCardsInAFreshProcess)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PrivateMemoryAfter1000Signatures(benchmark::State& state) {
    const std::string module = SigningWorld::shared().moduleCopy("memory").string();
    for (auto _ : state) {
        emptyDiagnosticFile();
        long privateKiB = 0;
        long anonymousKiB = 0;
        long quietKiB = 0;
        std::sscanf(probe("memory " + module + " 1000").c_str(), "%ld %ld %ld", &privateKiB, &anonymousKiB, &quietKiB);
        state.counters["private_KiB"] = static_cast<double>(privateKiB);
        state.counters["anonymous_KiB"] = static_cast<double>(anonymousKiB);
        state.counters["anonymous_quiet_KiB"] = static_cast<double>(quietKiB);
    }
    state.SetLabel("production; fresh process, before dlopen to after the signatures; private counts the code "
                   "pages only this process maps");
}
BENCHMARK(BM_PrivateMemoryAfter1000Signatures)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each iteration is one signature through the module and one direct request, timed apart.
void BM_OneSignatureAgainstADirectRequest(benchmark::State& state) {
    emptyDiagnosticFile();
    Pkcs11SigningSession session(signingModule(), 0);
    DirectSigner direct(SigningWorld::shared().server());
    Clock::duration module{};
    Clock::duration request{};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(session.sign(kDocument));
        const auto between = Clock::now();
        benchmark::DoNotOptimize(direct.sign(kDocument));
        module += between - start;
        request += Clock::now() - between;
    }
    const auto count = static_cast<double>(state.iterations());
    state.counters["module_us"] = seconds(module) / count * 1e6;
    state.counters["direct_us"] = seconds(request) / count * 1e6;
    state.counters["ratio"] = seconds(module) / seconds(request);
    state.SetLabel("production; module / direct keep-alive POST");
}
BENCHMARK(BM_OneSignatureAgainstADirectRequest)->Iterations(400)->Repetitions(3)->Unit(benchmark::kMicrosecond);

// Every thread signs `perThread` times at once; answers signatures per second, the module's diagnostic lines
// checked to be in the file when `linesExpected` says so (the file is emptied before).
template <typename Signer, typename MakeSigner>
double phase(MakeSigner makeSigner, int perThread, std::size_t linesExpected) {
    std::vector<std::unique_ptr<Signer>> signers;
    for (int index = 0; index < kThreads; ++index) signers.push_back(makeSigner());
    std::barrier start(kThreads + 1);
    std::vector<std::thread> threads;
    for (auto& signer : signers)
        threads.emplace_back([&, signer = signer.get()] {
            start.arrive_and_wait();
            for (int count = 0; count < perThread; ++count) benchmark::DoNotOptimize(signer->sign(kDocument));
        });
    start.arrive_and_wait();
    const auto begin = Clock::now();
    for (auto& thread : threads) thread.join();
    const double rate = kThreads * perThread / seconds(Clock::now() - begin);
    if (linesExpected > 0) checkModuleLines(linesExpected);
    return rate;
}

void BM_EightThreadsAgainstDirectRequests(benchmark::State& state) {
    constexpr int perThread = 40;
    std::vector<double> moduleRates;
    std::vector<double> directRates;
    for (auto _ : state) {
        emptyDiagnosticFile();
        moduleRates.push_back(phase<Pkcs11SigningSession>(
            [] { return std::make_unique<Pkcs11SigningSession>(signingModule(), 0); }, perThread,
            kThreads * perThread * kLinesPerSignature));
        directRates.push_back(phase<DirectSigner>(
            [] { return std::make_unique<DirectSigner>(SigningWorld::shared().server()); }, perThread, 0));
    }
    state.counters["module_per_s"] = median(moduleRates);
    state.counters["direct_per_s"] = median(directRates);
    state.counters["ratio"] = median(moduleRates) / median(directRates);
    state.SetLabel("production; 8 threads, module / direct, medians of alternating phases");
}
BENCHMARK(BM_EightThreadsAgainstDirectRequests)->Iterations(7)->Repetitions(3)->Unit(benchmark::kMillisecond);

// One thread's signatures; their lines, and the trims they cost, are in the file when they return.
double signaturesPerSecond(int signatures) {
    Pkcs11SigningSession session(signingModule(), 0);
    const auto begin = Clock::now();
    for (int count = 0; count < signatures; ++count) benchmark::DoNotOptimize(session.sign(kDocument));
    const double rate = signatures / seconds(Clock::now() - begin);
    checkModuleLines(signatures * kLinesPerSignature);
    return rate;
}

// Leaves the file at its cap, so it runs last.
void BM_SignatureAtTheCapAgainstBelowIt(benchmark::State& state) {
    constexpr int signatures = 100;
    std::vector<double> below;
    std::vector<double> atCap;
    for (auto _ : state) {
        emptyDiagnosticFile();
        below.push_back(signaturesPerSecond(signatures));
        fillDiagnosticFileToItsCap();
        atCap.push_back(signaturesPerSecond(signatures));
    }
    state.counters["below_us"] = 1e6 / median(below);
    state.counters["at_cap_us"] = 1e6 / median(atCap);
    state.counters["ratio"] = median(below) / median(atCap);
    state.SetLabel("production; one thread, at the cap / below it");
}
BENCHMARK(BM_SignatureAtTheCapAgainstBelowIt)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
