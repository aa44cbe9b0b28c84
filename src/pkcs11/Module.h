#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "pkcs11/SessionTable.h"
#include "pkcs11/SlotTable.h"
#include "token/TokenDriver.h"

// The module's state between C_Initialize and C_Finalize: slots, sessions and the token driver. One mutex
// guards the tables and is only held for work in memory: never while the server is asked, so sessions sign
// in parallel, and never while the registry is read, so fork() never waits for the file system. A forked
// child starts uninitialised, so it can call C_Initialize afresh.
class Module {
public:
    static Module& shared();

    void initialize(const CK_C_INITIALIZE_ARGS* arguments);
    void finalize(const void* reserved);
    void requireInitialized();

    // These read the registry again first when it changed: every call that takes a slot ID sees the slot
    // set that C_GetSlotList would answer, even in a process that never asked for it.
    std::vector<CK_SLOT_ID> slotList();
    std::shared_ptr<const SlotToken> token(CK_SLOT_ID slotID);
    CK_SESSION_HANDLE openSession(CK_SLOT_ID slotID, CK_FLAGS flags);
    void closeAllSessions(CK_SLOT_ID slotID);
    std::shared_ptr<Session> searchableSession(CK_SESSION_HANDLE handle);

    std::shared_ptr<Session> session(CK_SESSION_HANDLE handle);
    void closeSession(CK_SESSION_HANDLE handle);
    CK_ULONG sessionCount(CK_SLOT_ID slotID, bool readWriteOnly);
    void login(CK_SESSION_HANDLE handle, CK_USER_TYPE userType);
    void logout(CK_SESSION_HANDLE handle);
    TKTokenDriver& driver() { return *driver_; }

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

private:
    Module();

    static void checkArguments(const CK_C_INITIALIZE_ARGS& arguments);
    void refresh();
    SlotToken& slotToken(CK_SLOT_ID slotID);
    void endLogins();
    void forgetAfterFork();

    std::mutex mutex_;
    // Held while the registry is read and the reading taken, so that readings land in the order they were
    // made. Never taken around fork(): a child has a fresh one, as the parent's may be held by a reader.
    std::unique_ptr<std::mutex> readingMutex_ = std::make_unique<std::mutex>();
    bool initialized_ = false;
    std::atomic<CK_OBJECT_HANDLE> nextObjectHandle_{1};
    SlotTable slots_;
    SessionTable sessions_;
    std::shared_ptr<TokenDriver> driver_ = std::make_shared<TokenDriver>();
};
