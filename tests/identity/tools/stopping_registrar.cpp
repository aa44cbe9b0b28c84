// Registers the identities named after the access token with the token plug-in, one after another, as the
// application does, and stops itself (SIGSTOP) right after each replacement of the registry file, so that a test
// can look at the file and kill the process at each point where another process could find it changed.
#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string_view>

#include "identity/KalvorCryptoTokenKitService.h"
#include "platform/OAuthCredential.h"
#include "support/TestCertificateAuthority.h"

// The registry's own code, linked into this program, replaces the file with this rename.
extern "C" int rename(const char* from, const char* to) noexcept {
    using Rename = int (*)(const char*, const char*);
    static const auto next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const int result = next(from, to);
    if (result == 0 && std::string_view(to).ends_with("/tokens.json")) raise(SIGSTOP);
    return result;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: stopping_registrar <access token> <identity id>..." << std::endl;
        return 2;
    }
    const TestCertificateAuthority authority;
    const auto key = TestCertificateAuthority::makeEcKey();
    const auto certificate = SecCertificate::fromData(
        TestCertificateAuthority::derFromPem(authority.issueCertificate(key.get(), {"CN=ANA PEREZ - 12345678Z"})));
    if (!certificate) return 3;
    auto credential = std::make_shared<OAuthCredential>();
    credential->accessToken = argv[1];
    const KalvorUser user{KalvorUserType::citizen, credential};
    for (int index = 2; index < argc; ++index) {
        KalvorSignIdentity identity{};
        identity.id = argv[index];
        if (!KalvorCryptoTokenKitService::shared().saveCertificate(user, identity, *certificate)) return 4;
    }
    return 0;
}
