#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A file's whole content as bytes, empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

// Replaces the file's content with the bytes, making the file when it is missing.
inline void writeFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}
