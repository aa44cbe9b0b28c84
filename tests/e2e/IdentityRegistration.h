#pragma once

// Registers sign identities with the token plug-in through the application's own registration service,
// so that the end-to-end runs and the benchmarks see the same token configurations a user's login leaves.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorUser.h"
#include "platform/OAuthCredential.h"
#include "platform/SecCertificate.h"
#include "support/TestCertificateAuthority.h"

namespace e2e {

// A certificate file in PEM or DER form.
inline std::optional<SecCertificate> readCertificateFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), {});
    if (bytes.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return SecCertificate::fromData(Data(bytes.begin(), bytes.end()));
    return SecCertificate::fromData(TestCertificateAuthority::derFromPem(bytes));
}

// The identity as a login with this access token registers it; false when the plug-in is not installed
// or the certificate's key cannot be offered.
inline bool registerIdentity(const std::string& accessToken, const std::string& identityId, KalvorUserType kind,
                             const SecCertificate& certificate) {
    KalvorUser user{kind, std::make_shared<const OAuthCredential>(OAuthCredential{accessToken, {}, {}, {}})};
    KalvorSignIdentity identity{};
    identity.id = identityId;
    return KalvorCryptoTokenKitService::shared().saveCertificate(user, identity, certificate);
}

}  // namespace e2e
