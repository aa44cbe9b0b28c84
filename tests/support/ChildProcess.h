#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct ChildResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string output; // what it wrote to standard output
};

// Runs a program to its end with this process's environment plus `environment`, capturing its output.
ChildResult runChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment = {});

// Copies a program into `folder` beside an Info.json of the given content, so that it runs with a
// bundle of its own; answers the copy's path.
std::filesystem::path bundledCopy(const std::filesystem::path& program, const std::filesystem::path& folder,
                                  const std::string& infoJson);
