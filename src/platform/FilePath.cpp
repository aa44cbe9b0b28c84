/*
 * Splits file names out of paths using '/' and the last '.', without touching the file system.
 */
#include "platform/FilePath.h"

std::string lastPathComponent(std::string_view path) {
    auto end = path.find_last_not_of('/');
    // Only separators: "///" gives "/", and an empty path gives "".
    if (end == std::string_view::npos) return path.empty() ? std::string() : std::string("/");
    std::string_view trimmed = path.substr(0, end + 1);
    auto slash = trimmed.find_last_of('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string deletingPathExtension(std::string_view name) {
    auto dot = name.find_last_of('.');
    // A dot at 0 keeps a name like ".profile" whole.
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}
