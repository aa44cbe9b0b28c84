#include "pkcs11/Module.h"

#include <pthread.h>

#include "pkcs11/Pkcs11Error.h"
#include "platform/Console.h"
#include "platform/TKTokenSession.h"
#include "token/ExtensionLogger.h"

Module& Module::shared() {
    // Never destroyed: threads of the host program may still use it while the process exits.
    static Module& module = *new Module;
    return module;
}

// The table mutex is taken around fork so that the child never inherits it locked; it is only ever held
// for work in memory, so fork() waits for no I/O. The child then drops the parent's sessions and waits for
// its own C_Initialize.
Module::Module() : slots_([this] { return nextObjectHandle_++; }) {
    // The standard streams belong to the program that loaded the module.
    discardConsoleLines();
    sendComplaintsTo([](const std::string& source, const std::string& problem) { logToFile(problem, source); });
    pthread_atfork([] { shared().mutex_.lock(); }, [] { shared().mutex_.unlock(); },
                   [] {
                       shared().mutex_.unlock();
                       shared().forgetAfterFork();
                   });
}

// The reading mutex of the parent is left as it is: a thread that the child does not have may hold it.
void Module::forgetAfterFork() {
    static_cast<void>(readingMutex_.release());
    readingMutex_ = std::make_unique<std::mutex>();
    initialized_ = false;
    sessions_.clear();
    endLogins();
}

void Module::checkArguments(const CK_C_INITIALIZE_ARGS& arguments) {
    require(arguments.pReserved == nullptr, CKR_ARGUMENTS_BAD);
    const int callbacks = (arguments.CreateMutex != nullptr) + (arguments.DestroyMutex != nullptr) +
                          (arguments.LockMutex != nullptr) + (arguments.UnlockMutex != nullptr);
    require(callbacks == 0 || callbacks == 4, CKR_ARGUMENTS_BAD);
    // CKF_LIBRARY_CANT_CREATE_OS_THREADS is accepted although the shared network session runs a thread of
    // its own: GnuTLS (p11tool --provider) and NSS pass it by default, and refusing it with
    // CKR_NEED_TO_CREATE_THREADS would hide every card from them.
    // Only the operating system's locks are used; the caller's cannot stand in for them.
    require(callbacks == 0 || (arguments.flags & CKF_OS_LOCKING_OK) != 0, CKR_CANT_LOCK);
}

void Module::initialize(const CK_C_INITIALIZE_ARGS* arguments) {
    if (arguments != nullptr) checkArguments(*arguments);
    std::lock_guard lock(mutex_);
    require(!initialized_, CKR_CRYPTOKI_ALREADY_INITIALIZED);
    initialized_ = true;
}

void Module::finalize(const void* reserved) {
    require(reserved == nullptr, CKR_ARGUMENTS_BAD);
    std::lock_guard lock(mutex_);
    require(initialized_, CKR_CRYPTOKI_NOT_INITIALIZED);
    initialized_ = false;
    sessions_.clear();
    endLogins();
}

void Module::requireInitialized() {
    std::lock_guard lock(mutex_);
    require(initialized_, CKR_CRYPTOKI_NOT_INITIALIZED);
}

// Called without the table mutex, which is taken only to put what was read in place.
void Module::refresh() {
    requireInitialized();
    std::lock_guard reading(*readingMutex_);
    std::optional<SlotTable::Reading> changed = slots_.readIfChanged();
    if (!changed) return;
    std::lock_guard lock(mutex_);
    slots_.take(std::move(*changed));
    sessions_.removeStale([&](const SlotToken& token) { return slots_.token(token.slotID()).get() == &token; });
}

void Module::endLogins() {
    for (CK_SLOT_ID slotID : slots_.slotIDs()) slots_.token(slotID)->loggedIn = false;
}

std::vector<CK_SLOT_ID> Module::slotList() {
    refresh();
    std::lock_guard lock(mutex_);
    require(initialized_, CKR_CRYPTOKI_NOT_INITIALIZED);
    return slots_.slotIDs();
}

SlotToken& Module::slotToken(CK_SLOT_ID slotID) {
    require(initialized_, CKR_CRYPTOKI_NOT_INITIALIZED);
    const std::shared_ptr<SlotToken> token = slots_.token(slotID);
    require(token != nullptr, CKR_SLOT_ID_INVALID);
    return *token;
}

std::shared_ptr<const SlotToken> Module::token(CK_SLOT_ID slotID) {
    refresh();
    std::lock_guard lock(mutex_);
    return slotToken(slotID).shared_from_this();
}

CK_SESSION_HANDLE Module::openSession(CK_SLOT_ID slotID, CK_FLAGS flags) {
    require((flags & CKF_SERIAL_SESSION) != 0, CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    refresh();
    std::shared_ptr<const SlotToken> card;
    {
        std::lock_guard lock(mutex_);
        card = slotToken(slotID).shared_from_this();
    }
    std::shared_ptr<TKTokenSession> tokenSession = card->openTokenSession(*driver_);
    require(tokenSession != nullptr, CKR_DEVICE_ERROR);
    std::lock_guard lock(mutex_);
    require(initialized_, CKR_CRYPTOKI_NOT_INITIALIZED);
    require(slots_.token(slotID) == card, CKR_DEVICE_REMOVED);
    return sessions_.add(flags, std::move(card), std::move(tokenSession))->handle();
}

std::shared_ptr<Session> Module::session(CK_SESSION_HANDLE handle) {
    std::lock_guard lock(mutex_);
    require(initialized_, CKR_CRYPTOKI_NOT_INITIALIZED);
    std::shared_ptr<Session> session = sessions_.find(handle);
    require(session != nullptr, CKR_SESSION_HANDLE_INVALID);
    return session;
}

std::shared_ptr<Session> Module::searchableSession(CK_SESSION_HANDLE handle) {
    refresh();
    return session(handle);
}

// A login lasts while the card has a session open: closing its last one makes it public again.
void Module::closeSession(CK_SESSION_HANDLE handle) {
    std::lock_guard lock(mutex_);
    require(initialized_, CKR_CRYPTOKI_NOT_INITIALIZED);
    const std::shared_ptr<Session> session = sessions_.find(handle);
    require(session != nullptr, CKR_SESSION_HANDLE_INVALID);
    sessions_.remove(handle);
    if (sessions_.count(session->slotID(), false) == 0) session->token()->loggedIn = false;
}

void Module::closeAllSessions(CK_SLOT_ID slotID) {
    refresh();
    std::lock_guard lock(mutex_);
    SlotToken& token = slotToken(slotID);
    sessions_.removeSlot(slotID);
    token.loggedIn = false;
}

CK_ULONG Module::sessionCount(CK_SLOT_ID slotID, bool readWriteOnly) {
    std::lock_guard lock(mutex_);
    return sessions_.count(slotID, readWriteOnly);
}

// The card has no PIN: any PIN logs the user in, and logging in twice is answered as the standard asks.
// It has no security officer either, so that user type is refused rather than taken for the user.
void Module::login(CK_SESSION_HANDLE handle, CK_USER_TYPE userType) {
    const std::shared_ptr<Session> open = session(handle);
    require(userType == CKU_USER || userType == CKU_CONTEXT_SPECIFIC, CKR_USER_TYPE_INVALID);
    if (userType == CKU_CONTEXT_SPECIFIC) return;
    require(!open->token()->loggedIn.exchange(true), CKR_USER_ALREADY_LOGGED_IN);
}

void Module::logout(CK_SESSION_HANDLE handle) {
    const std::shared_ptr<Session> open = session(handle);
    require(open->token()->loggedIn.exchange(false), CKR_USER_NOT_LOGGED_IN);
}
