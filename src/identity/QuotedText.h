#pragma once

#include <string>

#include <nlohmann/json.hpp>

// A text as a quoted JSON string for the dumps of records in log lines. Bytes that are not UTF-8 show as
// U+FFFD instead of making the log line fail.
inline std::string quotedText(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
