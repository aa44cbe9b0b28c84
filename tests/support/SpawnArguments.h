#pragma once

#include <map>
#include <string>
#include <vector>

// The argument and environment arrays that posix_spawn takes: the program and its arguments, and this
// process's environment with `environment` laid over it. Valid while the object lives.
class SpawnArguments {
public:
    SpawnArguments(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment);
    SpawnArguments(const SpawnArguments&) = delete;
    SpawnArguments& operator=(const SpawnArguments&) = delete;

    char* const* argv() { return argv_.data(); }
    char* const* envp() { return envp_.data(); }

private:
    std::vector<std::string> argumentTexts_;
    std::vector<std::string> environmentTexts_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};
