#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/Data.h"

// The deepest nesting of arrays and objects accepted in JSON read from files and server answers. Parsing
// itself copes with any depth, but copying, comparing and writing a document recurse once per level, so a
// document nested tens of thousands of levels deep would overflow the stack of whoever uses it next.
inline constexpr std::size_t maximumJsonDepth = 256;

// nlohmann::json::parse with the depth bound: deeper text is malformed like any other. With exceptions
// allowed it throws nlohmann::json::parse_error, otherwise it answers a discarded value.
nlohmann::json parseJson(std::string_view text, bool allowExceptions = true);
nlohmann::json parseJson(const Data& bytes, bool allowExceptions = true);
