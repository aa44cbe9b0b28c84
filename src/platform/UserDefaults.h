#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Data.h"

using Date = std::chrono::system_clock::time_point;

// Typed key-value settings kept in one JSON file per suite. Every change outside a batch is on disk when the call
// returns (temporary file, fsync, rename), and each read-modify-write holds an advisory lock, so that
// several processes can share a suite. Reads always see the file as it is now.
// Arrays and dictionaries are JSON values whose data and dates use the same tagged forms as top-level ones.
class UserDefaults {
public:
    // The program's own suite: $XDG_CONFIG_HOME/<bundle identifier>/Preferences.json.
    static UserDefaults& standard();
    // A named suite is an application group's: kept in that group's container. Absent when the
    // container cannot be had or the name cannot be a folder name.
    static std::optional<UserDefaults> suite(const std::string& suiteName);

    explicit UserDefaults(std::filesystem::path file);

    // While one lives, the changes this thread makes to any suite are kept in memory, which this thread's
    // reads see, and each suite's land in one change of its file when the outermost batch ends.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };

    // Each reads as absent when the key is missing or holds a value of another type.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;
    std::optional<Date> date(const std::string& key) const;
    std::optional<nlohmann::json> array(const std::string& key) const;
    std::optional<nlohmann::json> dictionary(const std::string& key) const;
    bool contains(const std::string& key) const;

    void set(const std::string& key, bool value);
    void set(const std::string& key, std::int64_t value);
    void set(const std::string& key, int value) { set(key, static_cast<std::int64_t>(value)); }
    void set(const std::string& key, double value);
    void set(const std::string& key, const std::string& value);
    void set(const std::string& key, const char* value) { set(key, std::string(value)); }
    void set(const std::string& key, const Data& value);
    void set(const std::string& key, Date value);
    void setArray(const std::string& key, const nlohmann::json& value);
    void setDictionary(const std::string& key, const nlohmann::json& value);
    void removeObject(const std::string& key);
    // Changes are durable as they are made; kept for callers that ask for it. True when the file is sound.
    bool synchronize() const;

    const std::filesystem::path& file() const { return file_; }

    // Tagged JSON forms of data and dates, for callers that build arrays and dictionaries.
    static nlohmann::json encode(const Data& value);
    static nlohmann::json encode(Date value);

private:
    std::filesystem::path file_;
};
