// A host that kept slot IDs from an earlier run: it loads the module, initialises it and, before any
// C_GetSlotList, makes each call that takes a slot ID with every slot ID it is given; then it asks for the
// slot list. One line per call:
//   slot_calls MODULE SLOT_ID...
//   <slot ID> <function> <CK_RV in hexadecimal>
//   C_GetSlotList <slot ID> <slot ID> ...
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace {

void report(CK_SLOT_ID slot, const char* function, CK_RV rv) {
    std::printf("%lu %s 0x%lx\n", slot, function, rv);
}

void callWithSlot(CK_FUNCTION_LIST& p11, CK_SLOT_ID slot) {
    CK_SLOT_INFO slotInfo;
    report(slot, "C_GetSlotInfo", p11.C_GetSlotInfo(slot, &slotInfo));
    CK_TOKEN_INFO tokenInfo;
    report(slot, "C_GetTokenInfo", p11.C_GetTokenInfo(slot, &tokenInfo));
    CK_ULONG count = 0;
    report(slot, "C_GetMechanismList", p11.C_GetMechanismList(slot, nullptr, &count));
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    report(slot, "C_OpenSession", p11.C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    report(slot, "C_CloseAllSessions", p11.C_CloseAllSessions(slot));
}

void printSlotList(CK_FUNCTION_LIST& p11) {
    CK_ULONG count = 0;
    std::vector<CK_SLOT_ID> slots;
    if (p11.C_GetSlotList(CK_TRUE, nullptr, &count) == CKR_OK) {
        slots.resize(count);
        if (p11.C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) count = 0;
        slots.resize(count);
    }
    std::printf("C_GetSlotList");
    for (CK_SLOT_ID slot : slots) std::printf(" %lu", slot);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: slot_calls MODULE SLOT_ID...\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "slot_calls: %s\n", dlerror());
        return 1;
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    CK_FUNCTION_LIST* p11 = nullptr;
    if (getFunctionList == nullptr || getFunctionList(&p11) != CKR_OK || p11->C_Initialize(nullptr) != CKR_OK) {
        std::fprintf(stderr, "slot_calls: the module does not initialise\n");
        return 1;
    }
    for (int index = 2; index < argc; ++index) callWithSlot(*p11, std::strtoul(argv[index], nullptr, 10));
    printSlotList(*p11);
    return p11->C_Finalize(nullptr) == CKR_OK ? 0 : 1;
}
