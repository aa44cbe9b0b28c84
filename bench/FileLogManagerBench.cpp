// Cost of one append to the diagnostic log: with room below the cap, and with the file full, where every
// append trims (reads, splits and rewrites the whole mebibyte).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "core/FileLogManager.h"

namespace {

const std::string message = "[TokenSession] 4f9c2a1e-0d3b-4c55-9a57-6b1e2f3a4b5c sign: SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA256";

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

void BM_AppendBelowCap(benchmark::State& state) {
    ScratchDataHome dataHome;
    FileLogManager manager("com.kalvor.vantreo.bench", "app-logger");
    const auto file = manager.getLogFilePath();
    std::size_t sinceReset = 0;
    for (auto _ : state) {
        // Kept well below the cap so that no append trims.
        if (++sinceReset == 4096) {
            state.PauseTiming();
            std::filesystem::remove(file);
            sinceReset = 0;
            state.ResumeTiming();
        }
        manager.logMessage(message);
    }
}
BENCHMARK(BM_AppendBelowCap);

void BM_AppendAtCap(benchmark::State& state) {
    ScratchDataHome dataHome;
    FileLogManager manager("com.kalvor.vantreo.bench", "app-logger");
    fillTo(manager.getLogFilePath(), FileLogManager::maxFileSize);
    // The file stays full: each append drops the oldest line and adds one.
    for (auto _ : state) manager.logMessage(message);
}
BENCHMARK(BM_AppendAtCap);

}  // namespace
