#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkcs11/SlotToken.h"
#include "platform/TokenRegistry.h"

// The slots: one per token configuration in the registry, read again only when the registry's stamp
// moves. An identity keeps its slot ID while it stays registered; a slot ID, like an object handle, is
// never given out twice in the process. Reading the registry waits on the file system, so it is apart
// from taking what was read: the caller reads without the guard of the table, one reading at a time.
class SlotTable {
public:
    struct Reading {
        TokenRegistry::Stamp stamp;
        std::map<std::string, TKTokenConfiguration> configurations;
    };

    explicit SlotTable(TokenObjectFactory::HandleSource nextObjectHandle)
        : nextObjectHandle_(std::move(nextObjectHandle)) {}

    // Nothing when the registry has not changed since the reading the table took last.
    std::optional<Reading> readIfChanged() const;
    void take(Reading reading);
    std::vector<CK_SLOT_ID> slotIDs() const;
    // Null for a slot ID that is not (or no longer) in the table.
    std::shared_ptr<SlotToken> token(CK_SLOT_ID slotID) const;
    // Forgets the stamp, so that the next refresh reads the registry whatever it says.
    void invalidate() { stamp_.reset(); }

private:
    std::shared_ptr<SlotToken> tokenFor(const TKTokenConfiguration& configuration);
    CK_SLOT_ID slotFor(const std::string& instanceID);

    TokenObjectFactory::HandleSource nextObjectHandle_;
    std::optional<TokenRegistry::Stamp> stamp_;
    CK_SLOT_ID nextSlotID_ = 1;
    std::map<std::string, CK_SLOT_ID> slotIDs_;
    std::map<CK_SLOT_ID, std::shared_ptr<SlotToken>> tokens_;
};
