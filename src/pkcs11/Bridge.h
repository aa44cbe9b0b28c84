#pragma once

#include <p11-kit/pkcs11.h>

// What each C_* entry point does, one function per entry point; each answers a CK_RV and never throws.
namespace bridge {

CK_RV initialize(CK_VOID_PTR initArgs);
CK_RV finalize(CK_VOID_PTR reserved);
CK_RV getInfo(CK_INFO_PTR info);
CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR result, CK_FUNCTION_LIST_PTR functionList);
CK_RV getSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count);
CK_RV getSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR info);
CK_RV getTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR info);
CK_RV getMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR mechanisms, CK_ULONG_PTR count);
CK_RV getMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info);
CK_RV openSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_SESSION_HANDLE_PTR session);
CK_RV closeSession(CK_SESSION_HANDLE session);
CK_RV closeAllSessions(CK_SLOT_ID slotID);
CK_RV getSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info);
CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE userType);
CK_RV logout(CK_SESSION_HANDLE session);
CK_RV getAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                        CK_ULONG count);
CK_RV findObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
CK_RV findObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maximum, CK_ULONG_PTR count);
CK_RV findObjectsFinal(CK_SESSION_HANDLE session);
CK_RV signInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
           CK_ULONG_PTR signatureLength);
CK_RV signUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length);
CK_RV signFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength);
CK_RV decryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
// C_Decrypt, C_DecryptUpdate and C_DecryptFinal: no decryption ever starts.
CK_RV decryptWithoutOperation(CK_SESSION_HANDLE session);
CK_RV deriveKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE baseKey,
                CK_OBJECT_HANDLE_PTR key);
// C_SeedRandom and C_GenerateRandom: the card has no random number generator (no CKF_RNG).
CK_RV noRandomGenerator(CK_SESSION_HANDLE session);
// C_GetFunctionStatus and C_CancelFunction: legacy calls for parallel functions, which no module has now.
CK_RV notParallel();
// Every other function: the module does not offer it.
CK_RV notSupported();

}  // namespace bridge
