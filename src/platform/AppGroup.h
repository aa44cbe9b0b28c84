#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The folder that the programs of one application group share: $XDG_DATA_HOME/<group id>/ (0700).
class AppGroup {
public:
    // Made and checked on the first call for a data home; later calls answer the same folder without
    // touching the file system (a folder removed meanwhile is not made again). Absent when it cannot be made.
    static std::optional<std::filesystem::path> containerURL(const std::string& groupIdentifier);
};
