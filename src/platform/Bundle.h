#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The information dictionary of one executable: the Info.json beside the program, or the
// "<plug-in>.json" beside a plug-in.
class Bundle {
public:
    // The bundle of the image that holds this code: the plug-in's own when the code runs inside a
    // host program, the executable's otherwise. Read once per process.
    static const Bundle& main();

    // A missing or unreadable file gives a bundle without an information dictionary.
    static Bundle fromFile(const std::filesystem::path& infoFile);

    bool hasInfoDictionary() const { return info_.is_object(); }
    // Absent when the key is missing or its value is not text.
    std::optional<std::string> string(const std::string& key) const;
    const nlohmann::json& infoDictionary() const { return info_; }
    const std::filesystem::path& directory() const { return directory_; }

private:
    std::filesystem::path directory_;
    nlohmann::json info_;
};
