/*
 * Reports the operating system's name, kernel version and host name from uname() and
 * gethostname(). versionTripleFromRelease() cuts a release string down to three plain numbers.
 */
#include "platform/ProcessInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <vector>

std::string versionTripleFromRelease(const std::string& release) {
    // The leading run of digits and dots ("6.1.0" of "6.1.0-18-amd64").
    std::size_t end = 0;
    while (end < release.size() && ((release[end] >= '0' && release[end] <= '9') || release[end] == '.')) ++end;

    std::vector<std::string> parts;
    std::string current;
    for (std::size_t i = 0; i <= end && parts.size() < 3; ++i) {
        if (i == end || release[i] == '.') {
            parts.push_back(current);
            current.clear();
        } else {
            current += release[i];
        }
    }
    std::string triple;
    for (std::size_t i = 0; i < 3; ++i) {
        std::string number = i < parts.size() ? parts[i] : std::string();
        // Written as a number: no leading zeros, an empty part as 0.
        const auto first = number.find_first_not_of('0');
        // "007" becomes "7"; an empty or all-zero part becomes "0".
        number = first == std::string::npos ? "0" : number.substr(first);
        if (i > 0) triple += '.';
        triple += number;
    }
    return triple;
}

std::string ProcessInfo::operatingSystemName() { return "Linux"; }

std::string ProcessInfo::operatingSystemVersionString() {
    utsname names{};
    // A failing uname() gives "0.0.0".
    if (uname(&names) != 0) return versionTripleFromRelease("");
    return versionTripleFromRelease(names.release);
}

std::string ProcessInfo::hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte of the zeroed buffer is kept back, so the name stays terminated even when it is cut
    // short; a failure gives "".
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}
