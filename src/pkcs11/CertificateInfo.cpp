/*
 * Builds a CertificateInfo from a certificate's encodings and public key, and refuses the whole
 * result when any key part cannot be read. RSA keys take their modulus and exponent from the
 * certificate. Any other key is treated as EC, with the curve identifier and the public point
 * wrapped as a DER OCTET STRING.
 */
#include "pkcs11/CertificateInfo.h"

#include "platform/SecCertificate.h"

namespace {

Data derLength(std::size_t length) {
    // Short form below 128; otherwise 0x80 plus the count of big-endian length bytes. Example: 300
    // is 0x012C, which gives 0x82 0x01 0x2C.
    if (length < 0x80) return {static_cast<std::uint8_t>(length)};
    Data digits;
    for (; length > 0; length >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(length & 0xFF));
    digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | digits.size()));
    return digits;
}

Data octetString(const Data& content) {
    Data result{0x04};
    const Data length = derLength(content.size());
    result.insert(result.end(), length.begin(), length.end());
    result.insert(result.end(), content.begin(), content.end());
    return result;
}

bool fillKey(CertificateInfo& info, const SecCertificate& certificate, const SecCertificate::PublicKey& publicKey) {
    info.keyBits = publicKey.sizeInBits;
    if (publicKey.type == SecCertificate::KeyType::rsa) {
        std::optional<SecCertificate::RsaNumbers> numbers = certificate.rsaNumbers();
        if (!numbers) return false;
        info.keyType = CKK_RSA;
        info.modulus = std::move(numbers->modulus);
        info.publicExponent = std::move(numbers->publicExponent);
        return !info.modulus.empty() && !info.publicExponent.empty();
    }
    info.keyType = CKK_EC;
    info.ecParams = certificate.ecCurve().value_or(Data{});
    info.ecPoint = octetString(publicKey.externalRepresentation);
    // An EC key whose curve cannot be read leaves ecParams empty, and the certificate is refused.
    return !info.ecParams.empty();
}

}  // namespace

std::optional<CertificateInfo> CertificateInfo::fromCertificate(const SecCertificate& certificate) {
    const std::optional<SecCertificate::PublicKey> publicKey = certificate.publicKey();
    if (!publicKey) return std::nullopt;

    CertificateInfo info;
    info.der = certificate.data();
    info.subject = certificate.subjectName();
    info.issuer = certificate.issuerName();
    info.serialNumber = certificate.serialNumber();
    info.subjectSummary = certificate.subjectSummary();
    if (!fillKey(info, certificate, *publicKey)) return std::nullopt;
    return info;
}

std::size_t CertificateInfo::signatureLength() const {
    // Rounds bits up to whole bytes: a 2048-bit RSA key gives 256, and a P-256 key gives 2 × 32 =
    // 64.
    const std::size_t bytes = (static_cast<std::size_t>(keyBits) + 7) / 8;
    return keyType == CKK_EC ? 2 * bytes : bytes;
}
