#pragma once

#include <string>

#include "platform/TKTokenKeyAlgorithm.h"
#include "platform/UUID.h"

// "SecKeyAlgorithm." and the member name of the first recognised key algorithm the object answers yes
// to; "unknown" (and a trace line with the correlation identifier) when it answers yes to none.
std::string getAlgorithmStringFromTKTokenKeyAlgorithm(const UUID& uuid, const TKTokenKeyAlgorithm& algorithm);

// A token object identifier ("<access token>|<sign identity>|<account kind>") as it may be logged: its
// first part, the access token, replaced by "<redacted:N chars>" with N its length. Text without "|" is
// redacted whole.
std::string redactedIdentifier(const std::string& identifier);
