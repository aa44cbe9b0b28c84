#pragma once

#include <string>
#include <vector>

// One enabled signing identity as the server's user answer lists it.
struct KalvorSignIdentity {
    std::string selfUrl;
    std::string id;
    std::string type;
    std::vector<std::string> labels;

    // For log lines: the type name and each field with its value.
    std::string description() const;
};
