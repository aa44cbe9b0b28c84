#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Data.h"

std::string base64Encode(const Data& data);
// Strict: the standard alphabet with padding, no blanks or line breaks; absent for anything else.
std::optional<Data> base64Decode(std::string_view text);
