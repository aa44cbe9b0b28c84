/*
 * Keeps the open sessions in a map keyed by handle. add takes each handle from a counter that only
 * grows, so a closed handle is never handed out again, while the other methods look one handle up
 * or walk the map by slot.
 */
#include "pkcs11/SessionTable.h"

std::shared_ptr<Session> SessionTable::add(CK_FLAGS flags, std::shared_ptr<const SlotToken> token,
                                           std::shared_ptr<TKTokenSession> tokenSession) {
    const CK_SESSION_HANDLE handle = nextHandle_++;
    auto session = std::make_shared<Session>(handle, flags, std::move(token), std::move(tokenSession));
    sessions_.emplace(handle, session);
    return session;
}

std::shared_ptr<Session> SessionTable::find(CK_SESSION_HANDLE handle) const {
    const auto found = sessions_.find(handle);
    return found == sessions_.end() ? nullptr : found->second;
}

// True only when the handle was open; a map erase removes at most one entry, so a second close of
// the same handle answers false.
bool SessionTable::remove(CK_SESSION_HANDLE handle) { return sessions_.erase(handle) == 1; }

void SessionTable::removeSlot(CK_SLOT_ID slotID) {
    std::erase_if(sessions_, [&](const auto& entry) { return entry.second->slotID() == slotID; });
}

CK_ULONG SessionTable::count(CK_SLOT_ID slotID, bool readWriteOnly) const {
    CK_ULONG count = 0;
    for (const auto& [handle, session] : sessions_)
        if (session->slotID() == slotID && (!readWriteOnly || session->isReadWrite())) ++count;
    return count;
}
