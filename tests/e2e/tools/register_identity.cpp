// Registers one sign identity with the token plug-in the way the application does after a login:
//   register_identity ACCESS_TOKEN IDENTITY_ID citizen|profesional CERTIFICATE(.pem|.der)
//   register_identity --remove-all
// The plug-in must be installed (its module at $VANTREO_TOKEN_MODULE); the registry is the one of the
// application group under $XDG_DATA_HOME.
#include <iostream>
#include <string>

#include "e2e/IdentityRegistration.h"

namespace {

constexpr const char* kUsage =
    "usage: register_identity ACCESS_TOKEN IDENTITY_ID citizen|profesional CERTIFICATE\n"
    "       register_identity --remove-all\n";

int removeAll() {
    if (KalvorCryptoTokenKitService::shared().removeAll()) return 0;
    std::cerr << "register_identity: not removed (the registry cannot be written)\n";
    return 1;
}

int registerOne(const std::string& accessToken, const std::string& identityId, const std::string& kind,
                const std::string& certificateFile) {
    if (kind != "citizen" && kind != "profesional") {
        std::cerr << kUsage;
        return 2;
    }
    const auto certificate = e2e::readCertificateFile(certificateFile);
    if (!certificate) {
        std::cerr << "register_identity: no certificate in " << certificateFile << "\n";
        return 1;
    }
    const KalvorUserType type = kind == "citizen" ? KalvorUserType::citizen : KalvorUserType::profesional;
    if (!e2e::registerIdentity(accessToken, identityId, type, *certificate)) {
        std::cerr << "register_identity: not registered (plug-in not installed, or a key neither RSA nor EC)\n";
        return 1;
    }
    std::cout << "registered " << identityId << " (" << kind << ")\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--remove-all") return removeAll();
    if (argc == 5) return registerOne(argv[1], argv[2], argv[3], argv[4]);
    std::cerr << kUsage;
    return 2;
}
