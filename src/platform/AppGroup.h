#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The folder that the programs of one application group share: $XDG_DATA_HOME/<group id>/ (0700).
class AppGroup {
public:
    // Made on demand; absent when it cannot be made.
    static std::optional<std::filesystem::path> containerURL(const std::string& groupIdentifier);
};
