#pragma once

#include <string_view>

namespace Vantreo {

// A self-signed certificate made for this project's developer screen (RSA 2048, "CN=Vantreo certificado de
// prueba"): the Base64 of its DER bytes. Its private key was never kept, so nothing can sign with it.
extern const std::string_view sampleCertificateBase64;

}  // namespace Vantreo
