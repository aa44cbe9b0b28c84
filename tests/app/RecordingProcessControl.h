#pragma once

#include <string>
#include <vector>

#include "qt/Application.h"

// Records the exits and program starts an action asks for, so that exit paths run inside the test program.
class RecordingProcessControl : public ProcessControl {
public:
    struct Start {
        std::string program;
        std::vector<std::string> arguments;
    };

    void exit(int status) override { exits.push_back(status); }
    bool startDetached(const std::string& program, const std::vector<std::string>& arguments) override {
        starts.push_back({program, arguments});
        return true;
    }

    std::vector<int> exits;
    std::vector<Start> starts;
};
