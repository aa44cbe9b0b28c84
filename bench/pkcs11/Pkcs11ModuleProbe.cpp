// What the plug-in costs a host program that has just started: run in a fresh process by the signing
// benchmark, with the environment (deployment, group container, trusted CA) that the benchmark set up.
//   Pkcs11ModuleProbe start-up <module>        C_Initialize to C_Finalize over every card, in microseconds
//   Pkcs11ModuleProbe memory <module> <count>  private and anonymous memory that loading the module and <count>
//                                              signatures add, and the anonymous memory a quiet while later, in KiB
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "Pkcs11Module.h"
#include "Pkcs11SigningSession.h"

namespace {

// Kilobytes of the fields of /proc/self/smaps_rollup that are named.
long rollupKiB(std::initializer_list<const char*> fields) {
    std::ifstream rollup("/proc/self/smaps_rollup");
    long total = 0;
    for (std::string line; std::getline(rollup, line);) {
        const std::string name = line.substr(0, line.find(':'));
        if (std::find(fields.begin(), fields.end(), name) == fields.end()) continue;
        std::istringstream value(line.substr(line.find(':') + 1));
        long kib = 0;
        value >> kib;
        total += kib;
    }
    return total;
}

// Pages no other process maps: the anonymous ones (heap, stacks, written data) and the pages of files (code)
// that only this process has mapped, which the system can drop and read again.
struct Memory {
    long privateKiB = rollupKiB({"Private_Clean", "Private_Dirty"});
    long anonymousKiB = rollupKiB({"Anonymous"});
};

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
    const Memory before;
    const Pkcs11Module module(modulePath);
    module.initialize();
    {
        Pkcs11SigningSession session(module, 0);
        const std::string document(1024, 'm');
        for (int index = 0; index < signatures; ++index) session.sign(document);
    }
    const Memory after;
    // What the host holds once the module has had a quiet while to give back what it keeps for busy times.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const Memory quiet;
    std::printf("%ld %ld %ld\n", after.privateKiB - before.privateKiB, after.anonymousKiB - before.anonymousKiB,
                quiet.anonymousKiB - before.anonymousKiB);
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
