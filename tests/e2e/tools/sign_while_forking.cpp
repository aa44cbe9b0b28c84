// A host that signs on fresh threads and forks from fresh threads too, at any moment, as a browser that
// starts helpers does. Each child initialises the plug-in and signs once; it must end, whatever the
// parent's other threads were doing at the fork (building their first log line's date, writing to the
// system log, hashing, making their random generators, asking the server). The host uses OpenSSL only
// through the plug-in, so every lock a child can find taken is the plug-in's doing.
// Usage: sign_while_forking <module> <token label> <children>
// Prints how many children hung or failed and ends with 0 only when none did.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/ModuleHost.h"
#include "support/ForkWhileBusy.h"

namespace {

CK_FUNCTION_LIST* p11 = nullptr;
std::string label;

void signOnAFreshSession() {
    if (const auto card = e2e::openCard(*p11, label)) {
        e2e::signOnce(*p11, *card);
        p11->C_CloseSession(card->session);
    }
}

int signInTheChild() {
    const auto card = e2e::openCard(*p11, label);
    if (!card) return 2;
    return e2e::signOnce(*p11, *card) == CKR_OK ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: sign_while_forking <module> <token label> <children>\n");
        return 2;
    }
    p11 = e2e::loadModule(argv[1]);
    label = argv[2];
    const int children = std::atoi(argv[3]);
    if (p11 == nullptr) return 3;
    const auto card = e2e::openCard(*p11, label);
    if (!card || e2e::signOnce(*p11, *card) != CKR_OK) return 4;
    const ForkedChildren outcome = forkWhileBusy(signOnAFreshSession, signInTheChild, 4, 4, children);
    std::printf("children that never ended: %d, children without a card or a signature: %d, of %d\n",
                outcome.hung, outcome.failed, children);
    return outcome.hung == 0 && outcome.failed == 0 ? 0 : 1;
}
