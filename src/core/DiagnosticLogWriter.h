#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>

#include "core/DiagnosticLogFile.h"

// Appends lines to the diagnostic log file from a thread of its own, so that a caller never waits for the
// file, the other process's lock or a trim: the thread writes each batch of waiting lines in one go, in the
// order they were handed in. The thread starts with the first line. After fork() the child writes only the
// lines it hands in itself, with a thread and descriptors of its own.
class DiagnosticLogWriter {
public:
    DiagnosticLogWriter(std::filesystem::path file, std::uintmax_t cap,
                        LogReplacement replacement = LogReplacement::exchangeWithSpare);
    // Waits a while for the lines handed in, then ends the thread.
    ~DiagnosticLogWriter();
    DiagnosticLogWriter(const DiagnosticLogWriter&) = delete;
    DiagnosticLogWriter& operator=(const DiagnosticLogWriter&) = delete;

    // Queues the line, waiting only while the queue is full.
    void append(std::string line);
    // Queues the line "[" + the date and time `when` in the user's locale + `rest`, the date written by the
    // thread: the first date a process formats loads the locale's calendar and time-zone data, milliseconds
    // that no caller should wait for.
    void appendDated(std::chrono::system_clock::time_point when, std::string rest);
    // Returns once every line handed in before the call is in the file, or its failure printed.
    void flush();

    // A line that did not reach the file: "Error al escribir en el archivo de registro: " and why, printed.
    static void printFailure(const std::string& description);

private:
    struct State;
    // Shared with the thread, which may outlive this object when it is held up past the final wait.
    std::shared_ptr<State> state_;
};
