#pragma once

#include <optional>
#include <string>

// Certificates given as strict Base64 of their DER bytes (a line break fails the decoding).

// The certificate's subject summary, as the token plug-in shows it; absent, after a log line, when the
// text is no Base64 or no certificate, and absent silently when the certificate has no summary.
std::optional<std::string> getCertificateOwner(const std::string& b64Certificate);
// A print-out on standard output for the developer screen: the certificate again as one-line Base64
// and its owner, or the reason it could not be read.
void parseCertificateInformation(const std::string& b64Certificate);
