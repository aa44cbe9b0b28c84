// A host as browsers and command-line tools are: it loads the plug-in, lets a thread of its own sign in a loop
// and, while that thread is in the middle of a signature, ends with exit() without calling C_Finalize. The
// process must end with the status it asked for, whatever the plug-in's threads and objects were doing.
// Usage: sign_while_exiting <module> <token label> <microseconds to wait before exit>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "e2e/ModuleHost.h"

namespace {

std::atomic<int> signatures{0};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: sign_while_exiting <module> <token label> <microseconds>\n");
        return 2;
    }
    CK_FUNCTION_LIST* p11 = e2e::loadModule(argv[1]);
    if (p11 == nullptr || p11->C_Initialize(nullptr) != CKR_OK) return 3;
    const auto card = e2e::openCard(*p11, argv[2]);
    if (!card) return 4;
    // Failures while the process ends are the host's business; only the first signature must succeed.
    std::thread([p11, card = *card] {
        for (;;) {
            const CK_RV rv = e2e::signOnce(*p11, card);
            if (signatures.fetch_add(1) == 0 && rv != CKR_OK) std::_Exit(5);
        }
    }).detach();
    while (signatures.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(std::atoi(argv[3])));
    std::exit(0);
}
