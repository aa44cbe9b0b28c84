/*
 * Decodes a Base64 certificate and reads its subject summary, either to return it or to print a
 * short report. Both functions decode first and then parse the DER bytes, and both stop at the
 * first failure. The owner lookup reports a failure through the application log, while the report
 * function writes it to standard output.
 */
#include "identity/CertificateUtils.h"

#include <iostream>

#include "core/AppLogger.h"
#include "platform/Base64.h"
#include "platform/SecCertificate.h"

namespace {

const char* const notBase64 = "Error: Unable to convert the certificate string to Data.";
const char* const notCertificate = "Error: Unable to parse the certificate.";

}  // namespace

std::optional<std::string> getCertificateOwner(const std::string& b64Certificate) {
    // Strict decoding: whitespace or a line break inside the text makes the result absent.
    const auto der = base64Decode(b64Certificate);
    if (!der) {
        logMessage(notBase64, __FILE__, __LINE__, "getCertificateOwner(from:)");
        return std::nullopt;
    }
    const auto certificate = SecCertificate::fromData(*der);
    if (!certificate) {
        // The label is the function's qualified name, so its log lines group with those of its
        // callers.
        logMessage(notCertificate, __FILE__, __LINE__, "getCertificateOwner(from:)");
        return std::nullopt;
    }
    // Passed through as given: an absent summary stays absent, and no log line is written.
    return certificate->subjectSummary();
}

void parseCertificateInformation(const std::string& b64Certificate) {
    const auto der = base64Decode(b64Certificate);
    if (!der) {
        std::cout << notBase64 << std::endl;
        return;
    }
    const auto certificate = SecCertificate::fromData(*der);
    if (!certificate) {
        std::cout << notCertificate << std::endl;
        return;
    }
    // Re-encodes the certificate's own bytes, so the output has no line breaks even when the input
    // was wrapped.
    std::cout << "Certificate in PEM format:" << std::endl << base64Encode(certificate->data()) << std::endl;
    // Without a subject summary, the owner line is simply left out.
    if (const auto owner = certificate->subjectSummary()) std::cout << "Subject (Owner) Name: " << *owner << std::endl;
}
