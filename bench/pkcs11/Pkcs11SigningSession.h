/*
 * Opens a PKCS#11 session on the token in a chosen slot, takes the first private key found there,
 * and signs data with SHA-256 RSA PKCS#1 v1.5. The constructor fixes the session and the key. Each
 * sign call starts a new signing operation and writes into a buffer that the object keeps. The
 * destructor closes the session. The module is held only by reference, so it must outlive the
 * object.
 */
#pragma once

#include <array>
#include <stdexcept>
#include <string>

#include "Pkcs11Module.h"

// One session on one card with its private key, signing with CKM_SHA256_RSA_PKCS.
class Pkcs11SigningSession {
public:
    Pkcs11SigningSession(const Pkcs11Module& module, std::size_t slotIndex) : module_(module) {
        const auto slots = module_.slotsWithTokens();
        // slotIndex counts only the slots that hold a token, so an index equal to that count
        // throws: with two tokens, index 2 fails.
        if (slots.size() <= slotIndex) throw std::runtime_error("no token in slot " + std::to_string(slotIndex));
        check(module_->C_OpenSession(slots[slotIndex], CKF_SERIAL_SESSION, nullptr, nullptr, &session_),
              "C_OpenSession");
        CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
        const auto keys = module_.findObjects(session_, {{CKA_CLASS, &keyClass, sizeof keyClass}});
        if (keys.empty()) throw std::runtime_error("no private key");
        key_ = keys.front();
    }
    ~Pkcs11SigningSession() { module_->C_CloseSession(session_); }
    Pkcs11SigningSession(const Pkcs11SigningSession&) = delete;
    Pkcs11SigningSession& operator=(const Pkcs11SigningSession&) = delete;

    CK_ULONG sign(const std::string& data) {
        CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
        check(module_->C_SignInit(session_, &mechanism, key_), "C_SignInit");
        // length goes in as the buffer's 1024-byte capacity, and C_Sign replaces it with the
        // signature's size; the returned count is how many leading bytes of signature_ hold the
        // signature.
        CK_ULONG length = signature_.size();
        auto* bytes = reinterpret_cast<CK_BYTE*>(const_cast<char*>(data.data()));
        check(module_->C_Sign(session_, bytes, data.size(), signature_.data(), &length), "C_Sign");
        return length;
    }

private:
    const Pkcs11Module& module_;
    CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE key_ = CK_INVALID_HANDLE;
    std::array<CK_BYTE, 1024> signature_{};
};
