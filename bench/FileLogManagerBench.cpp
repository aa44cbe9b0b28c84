// Cost of appends to the diagnostic log, with room below the cap and with the file full, where every append
// trims: what the logging thread pays for a line, which is in the file when the call returns (a steady stream,
// and the five lines of a signature, from one thread and from eight at once).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "core/FileLogManager.h"

namespace {

const std::string message = "[TokenSession] 4f9c2a1e-0d3b-4c55-9a57-6b1e2f3a4b5c sign: SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA256";

constexpr int linesPerSignature = 5;

// A fresh data folder for the group container, removed afterwards; the old XDG_DATA_HOME is put back.
class ScratchDataHome {
public:
    ScratchDataHome() {
        if (const char* old = std::getenv("XDG_DATA_HOME")) previous_ = old;
        std::string pattern = (std::filesystem::temp_directory_path() / "vantreo-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
        setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    }
    ~ScratchDataHome() {
        if (previous_) setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchDataHome(const ScratchDataHome&) = delete;
    ScratchDataHome& operator=(const ScratchDataHome&) = delete;

private:
    std::filesystem::path folder_;
    std::optional<std::string> previous_;
};

void fillTo(const std::filesystem::path& file, std::uintmax_t bytes) {
    std::string line(119, '.');
    line += '\n';
    std::string content;
    while (content.size() + line.size() <= bytes) content += line;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// The file either stays well below the cap (emptied, untimed, every few thousand lines) or starts full and
// stays so, each append dropping the oldest line and adding one: the benchmarks' argument says which.
class FileLevel {
public:
    FileLevel(FileLogManager& manager, const benchmark::State& state) : manager_(manager), atCap_(state.range(0) == 1) {
        if (atCap_) fillTo(manager_.getLogFilePath(), FileLogManager::maxFileSize);
    }

    void keep(benchmark::State& state, int lines) {
        sinceReset_ += lines;
        if (atCap_ || sinceReset_ < 4096) return;
        state.PauseTiming();
        std::filesystem::remove(manager_.getLogFilePath());
        sinceReset_ = 0;
        state.ResumeTiming();
    }

private:
    FileLogManager& manager_;
    bool atCap_;
    int sinceReset_ = 0;
};

// A steady stream of lines from one thread.
void BM_Stream(benchmark::State& state) {
    ScratchDataHome dataHome;
    FileLogManager manager("com.kalvor.vantreo.bench", "app-logger");
    FileLevel level(manager, state);
    for (auto _ : state) {
        level.keep(state, 1);
        manager.logMessage(message);
    }
}
BENCHMARK(BM_Stream)->ArgName("at_cap")->Arg(0)->Arg(1);

// What a signature's five lines cost the signing thread.
void BM_SignatureLines(benchmark::State& state) {
    ScratchDataHome dataHome;
    FileLogManager manager("com.kalvor.vantreo.bench", "app-logger");
    FileLevel level(manager, state);
    for (auto _ : state) {
        level.keep(state, linesPerSignature);
        for (int line = 0; line < linesPerSignature; ++line) manager.logMessage(message);
    }
}
BENCHMARK(BM_SignatureLines)->ArgName("at_cap")->Arg(0)->Arg(1);

// Eight threads logging a signature's lines at once through one writer, as the plug-in's signing threads do;
// few enough that the file stays below the cap, each repetition on a fresh file. The time is one thread's wall
// time per signature.
void BM_SignatureLinesFromEightThreads(benchmark::State& state) {
    static std::optional<ScratchDataHome> dataHome;
    static std::optional<FileLogManager> manager;
    if (state.thread_index() == 0) {
        dataHome.emplace();
        manager.emplace("com.kalvor.vantreo.bench", "app-logger");
    }
    for (auto _ : state) {
        for (int line = 0; line < linesPerSignature; ++line) manager->logMessage(message);
    }
    if (state.thread_index() == 0) {
        manager.reset();
        dataHome.reset();
    }
}
BENCHMARK(BM_SignatureLinesFromEightThreads)->Threads(8)->UseRealTime()->Iterations(150)->Repetitions(9)
    ->ReportAggregatesOnly();

}  // namespace
