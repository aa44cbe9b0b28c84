#pragma once

#include <string>

// The account kind of a login: which of the authority's two servers the user logged in to.
enum class KalvorUserType { profesional, citizen };

// The case name: "profesional" (one "s") or "citizen". The token plug-in compares this text in the
// token object identifier, so it must never change.
std::string to_string(KalvorUserType type);
