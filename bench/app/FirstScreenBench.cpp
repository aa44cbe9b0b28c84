// From the start of the real `vantreo` to its first screen. The application opens its popover by itself a
// fixed second after launching; what is worth watching is the rest: loading, the tray item, the popover
// and the screen. Each run starts from a fresh first run on the offscreen platform and ends when the
// diagnostic file names the screen given to the popover, polled every millisecond.
#include <chrono>

#include <benchmark/benchmark.h>

#include "ApplicationSandbox.h"
#include "BackgroundProcess.h"
#include "Eventually.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kLaunchDelay = 1s;
constexpr const char* kFirstScreen = "navigateToVC(vc:): Vantreo.";

void StartToFirstScreen(benchmark::State& state) {
    double totalSeconds = 0;
    for (auto _ : state) {
        // Nothing answers there: the first screen needs no server.
        const ApplicationSandbox sandbox("https://127.0.0.1:9/", {}, TOKEN_MODULE_PATH);
        auto environment = sandbox.environment();
        environment["QT_QPA_PLATFORM"] = "offscreen";
        const auto start = std::chrono::steady_clock::now();
        BackgroundProcess application(VANTREO_PROGRAM, {}, {environment, sandbox.folder() / "vantreo.log"});
        const bool shown =
            eventually([&] { return !sandbox.diagnosticLinesWith(kFirstScreen).empty(); }, 30s, 1ms);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!shown) {
            state.SkipWithError("the application showed no screen within 30 s");
            break;
        }
        state.SetIterationTime(elapsed.count());
        totalSeconds += elapsed.count();
    }
    const double delayMs = std::chrono::duration<double, std::milli>(kLaunchDelay).count();
    const double runs = static_cast<double>(state.iterations());
    state.counters["delay_ms"] = delayMs;
    state.counters["rest_ms"] = runs > 0 ? totalSeconds * 1000 / runs - delayMs : 0;
}

BENCHMARK(StartToFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
