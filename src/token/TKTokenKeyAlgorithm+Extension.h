#pragma once

#include <optional>
#include <string>

#include "platform/SecKeyAlgorithm.h"
#include "platform/TKTokenKeyAlgorithm.h"

// The first of the signature algorithms that the server could serve which the object answers yes to,
// with a trace line naming it; none (and no line) otherwise.
std::optional<SecKeyAlgorithm> secKeyAlgorithm(const TKTokenKeyAlgorithm& algorithm);
// The server's name for the object's candidate algorithm ("rsa-pkcs1", "rsa-sha256", "ecdsa", ...);
// none for the ECDSA X9.62 candidates and when there is no candidate.
std::optional<std::string> sorbeAlgorithm(const TKTokenKeyAlgorithm& algorithm);
