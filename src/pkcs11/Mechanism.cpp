#include "pkcs11/Mechanism.h"

#include <algorithm>

namespace {

// In the order C_GetMechanismList reports them. The PSS and SHA-224 rows stay so that the session, not this
// table, decides that the server does not offer them: the SHA-224 variants ask for the algorithm over a
// SHA-224 digest, for which the server has no signature algorithm.
constexpr Mechanism mechanisms[] = {
    {CKM_RSA_PKCS, CKK_RSA, kSecKeyAlgorithmRSASignatureDigestPKCS1v15Raw, nullptr},
    {CKM_SHA1_RSA_PKCS, CKK_RSA, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA1, "SHA1"},
    {CKM_SHA224_RSA_PKCS, CKK_RSA, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA224, "SHA224"},
    {CKM_SHA256_RSA_PKCS, CKK_RSA, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, "SHA256"},
    {CKM_SHA384_RSA_PKCS, CKK_RSA, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA384, "SHA384"},
    {CKM_SHA512_RSA_PKCS, CKK_RSA, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA512, "SHA512"},
    {CKM_RSA_PKCS_PSS, CKK_RSA, kSecKeyAlgorithmRSASignatureDigestPSSSHA256, nullptr},
    {CKM_SHA256_RSA_PKCS_PSS, CKK_RSA, kSecKeyAlgorithmRSASignatureDigestPSSSHA256, "SHA256"},
    {CKM_ECDSA, CKK_EC, kSecKeyAlgorithmECDSASignatureRFC4754, nullptr},
    {CKM_ECDSA_SHA1, CKK_EC, kSecKeyAlgorithmECDSASignatureRFC4754, "SHA1"},
    {CKM_ECDSA_SHA224, CKK_EC, kSecKeyAlgorithmECDSASignatureDigestRFC4754SHA224, "SHA224"},
    {CKM_ECDSA_SHA256, CKK_EC, kSecKeyAlgorithmECDSASignatureRFC4754, "SHA256"},
    {CKM_ECDSA_SHA384, CKK_EC, kSecKeyAlgorithmECDSASignatureRFC4754, "SHA384"},
    {CKM_ECDSA_SHA512, CKK_EC, kSecKeyAlgorithmECDSASignatureRFC4754, "SHA512"},
};

}  // namespace

std::span<const Mechanism> Mechanism::all() { return mechanisms; }

std::optional<Mechanism> Mechanism::find(CK_MECHANISM_TYPE type) {
    const auto found = std::ranges::find(mechanisms, type, &Mechanism::type);
    if (found == std::end(mechanisms)) return std::nullopt;
    return *found;
}
