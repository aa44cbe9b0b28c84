// What the plug-in costs a host program that has just started: run in a fresh process by the signing
// benchmark, with the environment (deployment, group container, trusted CA) that the benchmark set up.
//   Pkcs11ModuleProbe start-up <module>        C_Initialize to C_Finalize over every card, in microseconds
//   Pkcs11ModuleProbe memory <module> <count>  private memory the module adds by <count> signatures, in KiB
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Pkcs11Module.h"
#include "Pkcs11SigningSession.h"

namespace {

// Pages of this process that no other process shares: what the module makes its host pay in memory.
long privateKiB() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    long total = 0;
    for (std::string line; std::getline(rollup, line);) {
        if (!line.starts_with("Private_Clean:") && !line.starts_with("Private_Dirty:")) continue;
        std::istringstream fields(line.substr(line.find(':') + 1));
        long kib = 0;
        fields >> kib;
        total += kib;
    }
    return total;
}

int startUp(const char* modulePath) {
    const Pkcs11Module module(modulePath);
    const auto start = std::chrono::steady_clock::now();
    module.initialize();
    const std::size_t objects = module.objectsOnEverySlot();
    check(module->C_Finalize(nullptr), "C_Finalize");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%lld %zu\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()),
                objects);
    return 0;
}

int memory(const char* modulePath, int signatures) {
    const long before = privateKiB();
    const Pkcs11Module module(modulePath);
    module.initialize();
    {
        Pkcs11SigningSession session(module, 0);
        const std::string document(1024, 'm');
        for (int index = 0; index < signatures; ++index) session.sign(document);
    }
    std::printf("%ld\n", privateKiB() - before);
    std::fflush(stdout);
    // Not finalised: the figure is what a host that keeps signing holds.
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 2 ? argv[1] : "";
        if (mode == "start-up") return startUp(argv[2]);
        if (mode == "memory" && argc > 3) return memory(argv[2], std::atoi(argv[3]));
        std::cerr << "usage: Pkcs11ModuleProbe start-up <module> | memory <module> <count>\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "Pkcs11ModuleProbe: " << error.what() << "\n";
        return 1;
    }
}
