#include "pkcs11/Session.h"

#include <algorithm>

#include "pkcs11/Pkcs11Error.h"
#include "platform/TKTokenSession.h"

void Session::info(CK_SESSION_INFO& info) const {
    const bool user = token_->loggedIn;
    info.slotID = slotID();
    info.flags = flags_;
    info.ulDeviceError = 0;
    if (isReadWrite())
        info.state = user ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION;
    else
        info.state = user ? CKS_RO_USER_FUNCTIONS : CKS_RO_PUBLIC_SESSION;
}

void Session::findInit(const CK_ATTRIBUTE* attributes, CK_ULONG count) {
    require(attributes != nullptr || count == 0, CKR_ARGUMENTS_BAD);
    std::lock_guard lock(mutex_);
    require(!searching_, CKR_OPERATION_ACTIVE);
    found_.clear();
    for (const TokenObject& object : token_->objects())
        if (object.matches(attributes, count)) found_.push_back(object.handle());
    cursor_ = 0;
    searching_ = true;
}

void Session::find(CK_OBJECT_HANDLE* handles, CK_ULONG maximum, CK_ULONG& count) {
    require(handles != nullptr || maximum == 0, CKR_ARGUMENTS_BAD);
    std::lock_guard lock(mutex_);
    require(searching_, CKR_OPERATION_NOT_INITIALIZED);
    count = static_cast<CK_ULONG>(std::min<std::size_t>(maximum, found_.size() - cursor_));
    std::copy_n(found_.begin() + static_cast<std::ptrdiff_t>(cursor_), count, handles);
    cursor_ += count;
}

void Session::findFinal() {
    std::lock_guard lock(mutex_);
    require(searching_, CKR_OPERATION_NOT_INITIALIZED);
    searching_ = false;
    found_.clear();
}

void Session::signInit(TKTokenDriver& driver, const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE key) {
    std::lock_guard lock(mutex_);
    require(!signature_, CKR_OPERATION_ACTIVE);
    require(key == token_->privateKeyHandle(), CKR_KEY_HANDLE_INVALID);
    require(token_->supports(driver, mechanism.mechanism), CKR_MECHANISM_INVALID);
    require(mechanism.pParameter == nullptr && mechanism.ulParameterLen == 0, CKR_MECHANISM_PARAM_INVALID);
    signature_ = std::make_unique<SignOperation>(*Mechanism::find(mechanism.mechanism), token_);
}

// Runs one step of the signature in progress under the session's lock; a step that fails ends it.
template <typename Step>
CK_RV Session::signingStep(Step step) {
    std::lock_guard lock(mutex_);
    require(signature_ != nullptr, CKR_OPERATION_NOT_INITIALIZED);
    try {
        return step();
    } catch (...) {
        signature_.reset();
        throw;
    }
}

CK_RV Session::sign(const CK_BYTE* data, CK_ULONG length, CK_BYTE* signature, CK_ULONG* signatureLength) {
    return signingStep([&] {
        require(data != nullptr || length == 0, CKR_ARGUMENTS_BAD);
        require(signatureLength != nullptr, CKR_ARGUMENTS_BAD);
        if (answersLengthOnly(signature, *signatureLength))
            return signature == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
        signature_->update(data, length);
        return complete(signature, *signatureLength);
    });
}

void Session::signUpdate(const CK_BYTE* data, CK_ULONG length) {
    signingStep([&] {
        require(data != nullptr || length == 0, CKR_ARGUMENTS_BAD);
        signature_->update(data, length);
        return CKR_OK;
    });
}

CK_RV Session::signFinal(CK_BYTE* signature, CK_ULONG* signatureLength) {
    return signingStep([&] {
        require(signatureLength != nullptr, CKR_ARGUMENTS_BAD);
        if (answersLengthOnly(signature, *signatureLength))
            return signature == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
        return complete(signature, *signatureLength);
    });
}

// The length is exact before the server is asked, so a size query or a short buffer costs no request and
// leaves the operation as it was for the caller's retry.
bool Session::answersLengthOnly(const CK_BYTE* signature, CK_ULONG& signatureLength) const {
    const std::size_t needed = signature_->signatureLength();
    if (signature != nullptr && signatureLength >= needed) return false;
    signatureLength = static_cast<CK_ULONG>(needed);
    return true;
}

// Every end but a length answer ends the operation, a failure included.
CK_RV Session::complete(CK_BYTE* signature, CK_ULONG& signatureLength) {
    const std::unique_ptr<SignOperation> operation = std::move(signature_);
    const Data result = operation->finish(*tokenSession_);
    std::copy(result.begin(), result.end(), signature);
    signatureLength = static_cast<CK_ULONG>(result.size());
    return CKR_OK;
}

// The server only signs, so no key of a card decrypts or derives, and their attributes say so (CKA_DECRYPT
// and CKA_DERIVE are false): the call is refused as one with a key that forbids it, before the token
// session is asked anything.
void Session::refuseKeyUse(CK_OBJECT_HANDLE key) const {
    const TokenObject* object = token_->object(key);
    require(object != nullptr && object->isKey(), CKR_KEY_HANDLE_INVALID);
    throw Pkcs11Error(CKR_KEY_FUNCTION_NOT_PERMITTED);
}
