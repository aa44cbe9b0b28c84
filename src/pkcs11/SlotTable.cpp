#include "pkcs11/SlotTable.h"

#include "platform/TKTokenKeychainCertificate.h"

namespace {

// The loaded module is the token driver, wherever the host loaded it from, so it serves every token
// configuration in the registry. A later entry under an identifier replaces an earlier one.
std::map<std::string, TKTokenConfiguration> registeredConfigurations(const TokenRegistry& registry) {
    std::map<std::string, TKTokenConfiguration> configurations;
    for (auto& entry : registry.read())
        configurations.insert_or_assign(entry.instanceID,
                                        TKTokenConfiguration(entry.instanceID, std::move(entry.keychainItems)));
    return configurations;
}

bool sameCard(const SlotToken& token, const TKTokenConfiguration& configuration) {
    for (const auto& item : configuration.keychainItems())
        if (const auto certificate = std::dynamic_pointer_cast<TKTokenKeychainCertificate>(item))
            return certificate->data() == token.certificate().der;
    return false;
}

}  // namespace

std::optional<SlotTable::Reading> SlotTable::readIfChanged() const {
    const TokenRegistry registry = TokenRegistry::forApplicationGroup();
    const TokenRegistry::Stamp stamp = registry.stamp();
    if (stamp_ == stamp) return std::nullopt;
    return Reading{stamp, registeredConfigurations(registry)};
}

void SlotTable::take(Reading reading) {
    stamp_ = reading.stamp;
    std::map<std::string, CK_SLOT_ID> slotIDs;
    std::map<CK_SLOT_ID, std::shared_ptr<SlotToken>> tokens;
    for (const auto& [instanceID, configuration] : reading.configurations)
        if (auto token = tokenFor(configuration)) {
            slotIDs[instanceID] = token->slotID();
            tokens[token->slotID()] = std::move(token);
        }
    slotIDs_ = std::move(slotIDs);
    tokens_ = std::move(tokens);
}

// The card already in the slot when its certificate did not change, so that its handles stay valid.
std::shared_ptr<SlotToken> SlotTable::tokenFor(const TKTokenConfiguration& configuration) {
    const CK_SLOT_ID slotID = slotFor(configuration.instanceID());
    const std::shared_ptr<SlotToken> current = token(slotID);
    if (current && sameCard(*current, configuration)) return current;
    return SlotToken::make(slotID, configuration, nextObjectHandle_);
}

CK_SLOT_ID SlotTable::slotFor(const std::string& instanceID) {
    const auto found = slotIDs_.find(instanceID);
    return found != slotIDs_.end() ? found->second : nextSlotID_++;
}

std::vector<CK_SLOT_ID> SlotTable::slotIDs() const {
    std::vector<CK_SLOT_ID> ids;
    for (const auto& entry : tokens_) ids.push_back(entry.first);
    return ids;
}

std::shared_ptr<SlotToken> SlotTable::token(CK_SLOT_ID slotID) const {
    const auto found = tokens_.find(slotID);
    return found == tokens_.end() ? nullptr : found->second;
}
