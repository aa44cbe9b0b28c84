#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// A program started in a process group of its own, found on PATH, with this process's environment plus
// `environment`, its standard output and error going to `output` (discarded when empty). The whole group
// (the program and whatever it started) is ended when the object goes, so no test leaves a process behind.
class BackgroundProcess {
public:
    struct Options {
        std::map<std::string, std::string> environment;
        std::filesystem::path output;
    };
    struct Result {
        std::optional<int> exitCode;  // absent when the program was ended by a signal or the time ran out
        std::string output;
    };

    BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments, Options options = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Runs the program to its end or until the time runs out (then it is ended), capturing both outputs.
    static Result run(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout, const std::map<std::string, std::string>& environment = {});

    pid_t pid() const { return pid_; }
    bool running();
    // The exit status once the program has ended within the time; -1 when a signal ended it.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // Asks the group to end, then forces it after a few seconds.
    void stop();

private:
    bool reap(int options);
    bool hasEnded() const;

    pid_t pid_ = -1;
    std::optional<int> status_;
};
