#pragma once

#include <string>

// The leading digits and dots of a kernel release as major.minor.patch, a missing or empty part written as 0:
// "6.1.0-18-amd64" -> "6.1.0", "5.15" -> "5.15.0", "6.8.12+deb" -> "6.8.12", "abc" -> "0.0.0".
std::string versionTripleFromRelease(const std::string& release);

class ProcessInfo {
public:
    static std::string operatingSystemName();           // "Linux"
    // The kernel release as major.minor.patch, a missing part written as 0 ("6.1.0" for "6.1.0-18-amd64").
    static std::string operatingSystemVersionString();
    static std::string hostName();
};
