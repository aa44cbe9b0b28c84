// What registering a user's identities costs, for 1, 50 and 500 of them, with the registry and the defaults in
// a throw-away folder:
//   - a login's download: the user resource and each identity's resource from the fake authority server on
//     loopback, each identity registered with the token plug-in and recorded, as the login screen runs it
//     after removing every registration;
//   - the same number of identities registered one at a time, as a caller outside a download does.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "identity/KalvorCertService.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorUser.h"
#include "platform/OAuthCredential.h"
#include "platform/SecCertificate.h"
#include "support/FakeAuthorityServer.h"
#include "support/TemporaryDirectory.h"
#include "support/TestDeployment.h"

namespace {

constexpr int kMostIdentities = 500;
constexpr const char* kAccessToken = "bench-access-token-5c1d";

std::string identityId(int index) { return "bench-identity-" + std::to_string(index); }

// The server with kMostIdentities EC identities and this process's folders and deployment pointed at it.
class DownloadWorld {
public:
    static DownloadWorld& shared() {
        static DownloadWorld world;
        return world;
    }

    // The server lists every identity; only the first `count` are enabled, so only they are fetched.
    void enableFirst(int count) {
        for (int index = 0; index < kMostIdentities; ++index)
            server_.setIdentityEnabled(identityId(index), index < count);
    }

    KalvorUser user() const {
        return KalvorUser{KalvorUserType::citizen,
                          std::make_shared<const OAuthCredential>(OAuthCredential{kAccessToken, {}, {}, {}})};
    }

    const std::vector<SecCertificate>& certificates() const { return certificates_; }

private:
    DownloadWorld() {
        server_.acceptToken(kAccessToken);
        const nlohmann::json servers{{"desaProfDomain", server_.baseUrl()}, {"desaCiudDomain", server_.baseUrl()}};
        setenv("VANTREO_DEPLOYMENT", writeTestDeployment(folder_.path(), servers).c_str(), 1);
        setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        setenv("HOME", folder_.path().c_str(), 1);
        setenv("SSL_CERT_FILE", server_.caFile().c_str(), 1);
        std::ofstream(folder_ / "TokenExtensionKalvor.so") << "stand-in module";  // the plug-in counts as installed
        setenv("VANTREO_TOKEN_MODULE", (folder_ / "TokenExtensionKalvor.so").c_str(), 1);
        for (int index = 0; index < kMostIdentities; ++index) {
            const auto& identity = server_.addIdentity(identityId(index), SignIdentityKind::Ec);
            auto certificate = SecCertificate::fromData(identity.certificateDer());
            if (!certificate) throw std::runtime_error("no certificate for " + identity.id());
            certificates_.push_back(std::move(*certificate));
        }
    }

    FakeAuthorityServer server_;
    TemporaryDirectory folder_;
    std::vector<SecCertificate> certificates_;
};

void BM_LoginDownload(benchmark::State& state) {
    auto& world = DownloadWorld::shared();
    const int count = static_cast<int>(state.range(0));
    world.enableFirst(count);
    for (auto _ : state) {
        state.PauseTiming();
        KalvorCryptoTokenKitService::shared().removeAll();
        state.ResumeTiming();
        const auto identities = KalvorCertService::shared().saveCerts(world.user());
        if (!identities || static_cast<int>(identities->size()) != count) state.SkipWithError("download incomplete");
    }
    state.counters["identities"] = static_cast<double>(count);
}
BENCHMARK(BM_LoginDownload)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RegistrationsOneAtATime(benchmark::State& state) {
    auto& world = DownloadWorld::shared();
    const int count = static_cast<int>(state.range(0));
    const KalvorUser user = world.user();
    auto& service = KalvorCryptoTokenKitService::shared();
    for (auto _ : state) {
        state.PauseTiming();
        service.removeAll();
        state.ResumeTiming();
        for (int index = 0; index < count; ++index) {
            KalvorSignIdentity identity{};
            identity.id = identityId(index);
            if (!service.saveCertificate(user, identity, world.certificates()[static_cast<std::size_t>(index)]))
                state.SkipWithError("registration refused");
        }
    }
    state.counters["identities"] = static_cast<double>(count);
}
BENCHMARK(BM_RegistrationsOneAtATime)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
