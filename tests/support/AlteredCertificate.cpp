/*
 * Makes copies of a DER certificate with one byte of its public key changed. The key is located by
 * asking OpenSSL for the key's bytes and searching the certificate for them, and both alterations
 * write relative to that position.
 */
#include "support/AlteredCertificate.h"

#include <algorithm>
#include <stdexcept>

#include "support/OpenSslCertificateFields.h"

namespace {

// Where the key's bytes (after the BIT STRING's unused-bits byte) start in the certificate.
std::size_t keyOffset(const CertificateBytes& der) {
    const auto fields = OpenSslCertificateFields::read(der);
    if (!fields || fields->publicKey.empty()) throw std::invalid_argument("OpenSSL reads no key in the certificate");
    const auto found = std::search(der.begin(), der.end(), fields->publicKey.begin(), fields->publicKey.end());
    // The byte just before the key must be the BIT STRING's unused-bits count, still zero; a match
    // at the very start has no such byte.
    if (found == der.begin() || found == der.end() || *(found - 1) != 0x00)
        throw std::invalid_argument("the key's BIT STRING is not where its bytes are");
    return static_cast<std::size_t>(found - der.begin());
}

}  // namespace

CertificateBytes withUnusedKeyBit(const CertificateBytes& der) {
    CertificateBytes altered = der;
    altered[keyOffset(der) - 1] = 0x01;
    return altered;
}

CertificateBytes withPointOffItsCurve(const CertificateBytes& der) {
    const auto fields = OpenSslCertificateFields::read(der);
    CertificateBytes altered = der;
    altered[keyOffset(der) + fields->publicKey.size() - 1] ^= 0x01;
    return altered;
}
