/*
 * Implements every bridge entry point as a lambda run by guarded, so a require that fails anywhere
 * below becomes the returned CK_RV. Most bodies first look up state through the shared Module,
 * then check the caller's pointers with required, then hand the work to the module, token or
 * session. This order decides which error a caller sees when several things are wrong: getSlotInfo
 * reports an unknown slot before a null info pointer, while getSlotList checks count before asking
 * the module.
 */
#include "pkcs11/Bridge.h"

#include <algorithm>
#include <vector>

#include "pkcs11/Module.h"
#include "pkcs11/Pkcs11Guard.h"
#include "pkcs11/Pkcs11Info.h"

namespace {

// Every call reaches the same process-wide Module, which is never destroyed.
Module& module() { return Module::shared(); }

// The list answer of PKCS#11: the count alone for a null buffer, CKR_BUFFER_TOO_SMALL (with the count)
// for a short one.
template <typename Value>
CK_RV answerList(const std::vector<Value>& values, Value* buffer, CK_ULONG& count) {
    // The capacity must be saved before count is overwritten with the size. Example: three values
    // and a capacity of 2 leave count at 3, copy nothing and answer CKR_BUFFER_TOO_SMALL, while a
    // capacity of 5 copies three and leaves count at 3.
    const CK_ULONG available = count;
    count = static_cast<CK_ULONG>(values.size());
    if (buffer == nullptr) return CKR_OK;
    if (available < values.size()) return CKR_BUFFER_TOO_SMALL;
    std::copy(values.begin(), values.end(), buffer);
    return CKR_OK;
}

// Dereferences a caller's pointer only after require has thrown CKR_ARGUMENTS_BAD for null, so
// callers can bind the result as a reference.
template <typename Pointer>
Pointer& required(Pointer* pointer) {
    require(pointer != nullptr, CKR_ARGUMENTS_BAD);
    return *pointer;
}

}  // namespace

namespace bridge {

// A null initArgs stays null, and Module::initialize then skips its argument checks.
CK_RV initialize(CK_VOID_PTR initArgs) {
    return guarded([&] {
        module().initialize(static_cast<const CK_C_INITIALIZE_ARGS*>(initArgs));
        return CKR_OK;
    });
}

CK_RV finalize(CK_VOID_PTR reserved) {
    return guarded([&] {
        module().finalize(reserved);
        return CKR_OK;
    });
}

// Refuses with CKR_CRYPTOKI_NOT_INITIALIZED before looking at info, because the library
// information itself needs no module state.
CK_RV getInfo(CK_INFO_PTR info) {
    return guarded([&] {
        module().requireInitialized();
        fillLibraryInfo(required(info));
        return CKR_OK;
    });
}

// Unlike getInfo, this answers without any initialization check.
CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR result, CK_FUNCTION_LIST_PTR functionList) {
    return guarded([&] {
        required(result) = functionList;
        return CKR_OK;
    });
}

CK_RV getSlotList(CK_BBOOL, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count) {
    return guarded([&] {
        CK_ULONG& answered = required(count);
        return answerList(module().slotList(), slots, answered);
    });
}

CK_RV getSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR info) {
    return guarded([&] {
        // Called only for its checks, since it throws for an uninitialized module or an unknown
        // slot; the slot information is the same for every slot.
        module().token(slotID);
        fillSlotInfo(required(info));
        return CKR_OK;
    });
}

CK_RV getTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR info) {
    return guarded([&] {
        const auto token = module().token(slotID);
        fillTokenInfo(required(info), *token, module().sessionCount(slotID, false),
                      module().sessionCount(slotID, true));
        return CKR_OK;
    });
}

CK_RV getMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR mechanisms, CK_ULONG_PTR count) {
    return guarded([&] {
        CK_ULONG& answered = required(count);
        const auto token = module().token(slotID);
        std::vector<CK_MECHANISM_TYPE> types;
        for (const Mechanism& mechanism : token->mechanisms(module().driver()))
            types.push_back(mechanism.type);
        return answerList(types, mechanisms, answered);
    });
}

CK_RV getMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
    return guarded([&] {
        const auto token = module().token(slotID);
        // An unsupported type is refused before info is checked; the info filled is the same for
        // every supported mechanism and comes from the certificate's key size.
        require(token->supports(module().driver(), type), CKR_MECHANISM_INVALID);
        fillMechanismInfo(required(info), *token);
        return CKR_OK;
    });
}

CK_RV openSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_SESSION_HANDLE_PTR session) {
    return guarded([&] {
        // The output pointer is checked before the session opens, so a null pointer never leaves
        // an open session whose handle nobody received.
        CK_SESSION_HANDLE& handle = required(session);
        handle = module().openSession(slotID, flags);
        return CKR_OK;
    });
}

CK_RV closeSession(CK_SESSION_HANDLE session) {
    return guarded([&] {
        module().closeSession(session);
        return CKR_OK;
    });
}

CK_RV closeAllSessions(CK_SLOT_ID slotID) {
    return guarded([&] {
        module().closeAllSessions(slotID);
        return CKR_OK;
    });
}

CK_RV getSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) {
    return guarded([&] {
        module().session(session)->info(required(info));
        return CKR_OK;
    });
}

CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE userType) {
    return guarded([&] {
        module().login(session, userType);
        return CKR_OK;
    });
}

CK_RV logout(CK_SESSION_HANDLE session) {
    return guarded([&] {
        module().logout(session);
        return CKR_OK;
    });
}

CK_RV getAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                        CK_ULONG count) {
    return guarded([&] {
        const auto open = module().session(session);
        // A null attribute array is allowed only with a count of zero.
        require(attributes != nullptr || count == 0, CKR_ARGUMENTS_BAD);
        const TokenObject* found = open->token()->object(object);
        require(found != nullptr, CKR_OBJECT_HANDLE_INVALID);
        return found->read(attributes, count);
    });
}

CK_RV findObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
    return guarded([&] {
        // searchableSession reads the registry again first, so a search starts over the current
        // slot set; findObjects and findObjectsFinal use the plain lookup.
        module().searchableSession(session)->findInit(attributes, count);
        return CKR_OK;
    });
}

CK_RV findObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maximum, CK_ULONG_PTR count) {
    return guarded([&] {
        const auto open = module().session(session);
        open->find(objects, maximum, required(count));
        return CKR_OK;
    });
}

CK_RV findObjectsFinal(CK_SESSION_HANDLE session) {
    return guarded([&] {
        module().session(session)->findFinal();
        return CKR_OK;
    });
}

CK_RV signInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    return guarded([&] {
        const auto open = module().session(session);
        open->signInit(module().driver(), required(mechanism), key);
        return CKR_OK;
    });
}

CK_RV sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
           CK_ULONG_PTR signatureLength) {
    return guarded([&] {
        // sign and signFinal return the session's own CK_RV, while signInit and signUpdate answer
        // CKR_OK whenever the session call returns without throwing.
        return module().session(session)->sign(data, length, signature, signatureLength);
    });
}

CK_RV signUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length) {
    return guarded([&] {
        module().session(session)->signUpdate(data, length);
        return CKR_OK;
    });
}

CK_RV signFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength) {
    return guarded([&] {
        return module().session(session)->signFinal(signature, signatureLength);
    });
}

CK_RV decryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    return guarded([&] {
        const auto open = module().session(session);
        // The mechanism pointer is only checked for null and its contents are never read; if
        // refuseKeyUse does not throw, the call ends in CKR_OK.
        required(mechanism);
        open->refuseKeyUse(key);
        return CKR_OK;
    });
}

CK_RV decryptWithoutOperation(CK_SESSION_HANDLE session) {
    return guarded([&] {
        // The lookup is kept for its errors: an invalid handle or an uninitialized module is
        // reported ahead of CKR_OPERATION_NOT_INITIALIZED.
        module().session(session);
        return CKR_OPERATION_NOT_INITIALIZED;
    });
}

CK_RV deriveKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE baseKey,
                CK_OBJECT_HANDLE_PTR key) {
    return guarded([&] {
        const auto open = module().session(session);
        required(mechanism);
        required(key);
        open->refuseKeyUse(baseKey);
        return CKR_OK;
    });
}

CK_RV noRandomGenerator(CK_SESSION_HANDLE session) {
    return guarded([&] {
        module().session(session);
        return CKR_RANDOM_NO_RNG;
    });
}

// Runs outside guarded, so it gives the same answer even before C_Initialize.
CK_RV notParallel() { return CKR_FUNCTION_NOT_PARALLEL; }

CK_RV notSupported() {
    return guarded([&] {
        // Before initialization this answers CKR_CRYPTOKI_NOT_INITIALIZED, not
        // CKR_FUNCTION_NOT_SUPPORTED.
        module().requireInitialized();
        return CKR_FUNCTION_NOT_SUPPORTED;
    });
}

}  // namespace bridge
