// A host as browsers and command-line tools are: it loads the plug-in, lets a thread of its own sign in a loop
// and, while that thread is in the middle of a signature, ends with exit() without calling C_Finalize. The
// process must end with the status it asked for, whatever the plug-in's threads and objects were doing.
// Usage: sign_while_exiting <module> <token label> <microseconds to wait before exit>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <p11-kit/pkcs11.h>

namespace {

std::atomic<int> signatures{0};

CK_FUNCTION_LIST* loadModule(const char* path) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return nullptr;
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    CK_FUNCTION_LIST* functions = nullptr;
    if (getFunctionList == nullptr || getFunctionList(&functions) != CKR_OK) return nullptr;
    return functions;
}

bool labelled(CK_FUNCTION_LIST& p11, CK_SLOT_ID slot, const std::string& label) {
    CK_TOKEN_INFO info{};
    if (p11.C_GetTokenInfo(slot, &info) != CKR_OK) return false;
    const std::string padded(reinterpret_cast<const char*>(info.label), sizeof info.label);
    return padded.substr(0, padded.find_last_not_of(' ') + 1) == label;
}

// A session of its own on the labelled card, and its private key; false when there is none.
bool openCard(CK_FUNCTION_LIST& p11, const std::string& label, CK_SESSION_HANDLE& session, CK_OBJECT_HANDLE& key) {
    CK_SLOT_ID slots[16];
    CK_ULONG count = 16;
    if (p11.C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) return false;
    for (CK_ULONG index = 0; index < count; ++index) {
        if (!labelled(p11, slots[index], label)) continue;
        if (p11.C_OpenSession(slots[index], CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) return false;
        CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
        CK_ATTRIBUTE search[] = {{CKA_CLASS, &privateKey, sizeof privateKey}};
        CK_ULONG found = 0;
        if (p11.C_FindObjectsInit(session, search, 1) != CKR_OK) return false;
        p11.C_FindObjects(session, &key, 1, &found);
        p11.C_FindObjectsFinal(session);
        return found == 1;
    }
    return false;
}

CK_RV signOnce(CK_FUNCTION_LIST& p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key) {
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    if (const CK_RV rv = p11.C_SignInit(session, &mechanism, key); rv != CKR_OK) return rv;
    CK_BYTE document[] = "Documento firmado mientras el programa termina.";
    CK_BYTE signature[512];
    CK_ULONG length = sizeof signature;
    return p11.C_Sign(session, document, sizeof document - 1, signature, &length);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: sign_while_exiting <module> <token label> <microseconds>\n");
        return 2;
    }
    CK_FUNCTION_LIST* p11 = loadModule(argv[1]);
    if (p11 == nullptr || p11->C_Initialize(nullptr) != CKR_OK) return 3;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    if (!openCard(*p11, argv[2], session, key)) return 4;
    // Failures while the process ends are the host's business; only the first signature must succeed.
    std::thread([p11, session, key] {
        for (;;) {
            const CK_RV rv = signOnce(*p11, session, key);
            if (signatures.fetch_add(1) == 0 && rv != CKR_OK) std::_Exit(5);
        }
    }).detach();
    while (signatures.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(std::atoi(argv[3])));
    std::exit(0);
}
