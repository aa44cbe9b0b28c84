#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/DiagnosticLogFile.h"

// Appends lines to the diagnostic log file on the calling thread: a call returns once its line is in the file,
// or with why it is not. Callers that come while a write is under way wait for it, and the first of them then
// writes every line that queued meanwhile in one go, in the order they were handed in. No fork handler: the
// child of a fork() notices by itself that it is one and starts afresh with descriptors of its own.
class DiagnosticLogAppender {
public:
    DiagnosticLogAppender(std::filesystem::path file, std::uintmax_t cap);
    ~DiagnosticLogAppender();
    DiagnosticLogAppender(const DiagnosticLogAppender&) = delete;
    DiagnosticLogAppender& operator=(const DiagnosticLogAppender&) = delete;

    DiagnosticLogFile::Failure append(std::string line);

private:
    struct State;

    State& stateOfThisProcess();

    std::filesystem::path file_;
    std::uintmax_t cap_;
    std::atomic<State*> state_;
};
