#pragma once

#include "pkcs11/SlotToken.h"

// The descriptive answers of the module: library, slot, token and mechanism information.
void fillLibraryInfo(CK_INFO& info);
void fillSlotInfo(CK_SLOT_INFO& info);
void fillTokenInfo(CK_TOKEN_INFO& info, const SlotToken& token, CK_ULONG sessions, CK_ULONG readWriteSessions);
void fillMechanismInfo(CK_MECHANISM_INFO& info, const SlotToken& token);
