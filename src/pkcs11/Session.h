#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "pkcs11/SignOperation.h"
#include "pkcs11/SlotToken.h"

class TKTokenDriver;
class TKTokenSession;

// One PKCS#11 session with a virtual card: the token layer's session that signs for it, an object search
// and a signature in progress. Its own mutex orders calls on the same session; signing holds only that.
class Session {
public:
    Session(CK_SESSION_HANDLE handle, CK_FLAGS flags, std::shared_ptr<const SlotToken> token,
            std::shared_ptr<TKTokenSession> tokenSession)
        : handle_(handle), flags_(flags), token_(std::move(token)), tokenSession_(std::move(tokenSession)) {}

    CK_SESSION_HANDLE handle() const { return handle_; }
    CK_SLOT_ID slotID() const { return token_->slotID(); }
    bool isReadWrite() const { return (flags_ & CKF_RW_SESSION) != 0; }
    const std::shared_ptr<const SlotToken>& token() const { return token_; }
    void info(CK_SESSION_INFO& info) const;

    void findInit(const CK_ATTRIBUTE* attributes, CK_ULONG count);
    void find(CK_OBJECT_HANDLE* handles, CK_ULONG maximum, CK_ULONG& count);
    void findFinal();

    void signInit(TKTokenDriver& driver, const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE key);
    // C_Sign and C_SignFinal: a null signature asks only the length, and a too small buffer keeps the
    // operation for the retry. Every other end, a refusal of the arguments included, ends the operation,
    // as does every failing C_SignUpdate.
    CK_RV sign(const CK_BYTE* data, CK_ULONG length, CK_BYTE* signature, CK_ULONG* signatureLength);
    void signUpdate(const CK_BYTE* data, CK_ULONG length);
    CK_RV signFinal(CK_BYTE* signature, CK_ULONG* signatureLength);

    // C_DecryptInit and C_DeriveKey: CKR_KEY_FUNCTION_NOT_PERMITTED for a key of the card, whose
    // attributes forbid both; CKR_KEY_HANDLE_INVALID for anything else.
    void refuseKeyUse(CK_OBJECT_HANDLE key) const;

private:
    template <typename Step>
    CK_RV signingStep(Step step);
    bool answersLengthOnly(const CK_BYTE* signature, CK_ULONG& signatureLength) const;
    CK_RV complete(CK_BYTE* signature, CK_ULONG& signatureLength);

    CK_SESSION_HANDLE handle_;
    CK_FLAGS flags_;
    std::shared_ptr<const SlotToken> token_;
    std::shared_ptr<TKTokenSession> tokenSession_;

    std::mutex mutex_;
    bool searching_ = false;
    std::vector<CK_OBJECT_HANDLE> found_;
    std::size_t cursor_ = 0;
    std::unique_ptr<SignOperation> signature_;
};
