#pragma once

#include <vector>

// A certificate changed after it was signed, in one place, to see what a reader makes of bytes that no
// authority would issue. Its signature no longer matches; the readers under test do not check it. Both throw
// when the certificate's key is not where OpenSSL says it is.
using CertificateBytes = std::vector<unsigned char>;

// The public key's BIT STRING says its last bit is unused: OpenSSL then reads the key with that bit cleared.
CertificateBytes withUnusedKeyBit(const CertificateBytes& der);

// The EC point's last byte changed, which takes the point off its curve.
CertificateBytes withPointOffItsCurve(const CertificateBytes& der);
