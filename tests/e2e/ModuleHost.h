#pragma once

// What a host program does with the plug-in, as browsers and command-line tools do it through the PKCS#11
// header: load it, find the card whose token label is an identity's, and sign with its private key.
#include <dlfcn.h>

#include <optional>
#include <string>

#include <p11-kit/pkcs11.h>

namespace e2e {

inline CK_FUNCTION_LIST* loadModule(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return nullptr;
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    CK_FUNCTION_LIST* functions = nullptr;
    if (getFunctionList == nullptr || getFunctionList(&functions) != CKR_OK) return nullptr;
    return functions;
}

// A session with a card and the handle of its private key.
struct Card {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
};

inline std::optional<CK_SLOT_ID> slotLabelled(CK_FUNCTION_LIST& p11, const std::string& label) {
    CK_SLOT_ID slots[16];
    CK_ULONG count = 16;
    if (p11.C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) return std::nullopt;
    for (CK_ULONG index = 0; index < count; ++index) {
        CK_TOKEN_INFO info{};
        if (p11.C_GetTokenInfo(slots[index], &info) != CKR_OK) continue;
        const std::string padded(reinterpret_cast<const char*>(info.label), sizeof info.label);
        if (padded.substr(0, padded.find_last_not_of(' ') + 1) == label) return slots[index];
    }
    return std::nullopt;
}

// Initialises the module when nobody has yet (a forked child must, the PKCS#11 way) and opens a session of
// its own on the labelled card; nothing when there is no such card or key.
inline std::optional<Card> openCard(CK_FUNCTION_LIST& p11, const std::string& label) {
    const CK_RV initialized = p11.C_Initialize(nullptr);
    if (initialized != CKR_OK && initialized != CKR_CRYPTOKI_ALREADY_INITIALIZED) return std::nullopt;
    const auto slot = slotLabelled(p11, label);
    Card card;
    if (!slot || p11.C_OpenSession(*slot, CKF_SERIAL_SESSION, nullptr, nullptr, &card.session) != CKR_OK)
        return std::nullopt;
    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &privateKey, sizeof privateKey}};
    CK_ULONG found = 0;
    if (p11.C_FindObjectsInit(card.session, search, 1) != CKR_OK) return std::nullopt;
    p11.C_FindObjects(card.session, &card.key, 1, &found);
    p11.C_FindObjectsFinal(card.session);
    if (found != 1) return std::nullopt;
    return card;
}

inline CK_RV signOnce(CK_FUNCTION_LIST& p11, const Card& card) {
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    if (const CK_RV rv = p11.C_SignInit(card.session, &mechanism, card.key); rv != CKR_OK) return rv;
    CK_BYTE document[] = "Documento firmado por un programa anfitrión.";
    CK_BYTE signature[512];
    CK_ULONG length = sizeof signature;
    return p11.C_Sign(card.session, document, sizeof document - 1, signature, &length);
}

}  // namespace e2e
