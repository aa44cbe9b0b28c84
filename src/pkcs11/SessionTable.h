#pragma once

#include <map>
#include <memory>

#include "pkcs11/Session.h"

// The open sessions by handle. The caller guards it; handles come from a counter that never goes back.
class SessionTable {
public:
    std::shared_ptr<Session> add(CK_FLAGS flags, std::shared_ptr<const SlotToken> token,
                                 std::shared_ptr<TKTokenSession> tokenSession);
    // Null for a handle that is not open.
    std::shared_ptr<Session> find(CK_SESSION_HANDLE handle) const;
    bool remove(CK_SESSION_HANDLE handle);
    void removeSlot(CK_SLOT_ID slotID);
    // Drops the sessions whose card is no longer the one in its slot.
    template <typename IsCurrent>
    void removeStale(IsCurrent isCurrent) {
        std::erase_if(sessions_, [&](const auto& entry) { return !isCurrent(*entry.second->token()); });
    }
    void clear() { sessions_.clear(); }
    CK_ULONG count(CK_SLOT_ID slotID, bool readWriteOnly) const;

private:
    CK_SESSION_HANDLE nextHandle_ = 1;
    std::map<CK_SESSION_HANDLE, std::shared_ptr<Session>> sessions_;
};
