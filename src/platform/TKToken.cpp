/*
 * Base token behaviour: sessions are refused with notImplemented, the description shows only the
 * class name and the object's address, and keys are looked up among the items the driver filled
 * in.
 */
#include "platform/TKToken.h"

#include <cstdio>

#include "platform/TKTokenKeychainKey.h"

TKToken::TKToken(std::shared_ptr<TKTokenDriver> tokenDriver, std::string instanceID)
    : tokenDriver_(std::move(tokenDriver)), instanceID_(std::move(instanceID)) {}

TKResult<std::shared_ptr<TKTokenSession>> TKToken::createSession(TKToken&) {
    return TKError(TKError::Code::notImplemented);
}

std::string TKToken::description() const {
    char address[32];
    // %p prints the object's address, which names the instance in logs without its instance
    // identifier; the 32-byte buffer holds a pointer's text, and snprintf truncates anything
    // longer.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // className() is virtual, so a subclass's description names its own class.
    return "<" + className() + ": " + address + ">";
}

std::shared_ptr<const TKTokenKeychainKey> TKToken::keyForObjectID(const std::string& objectID) const {
    // Certificates fail the cast and are skipped. The first key with a matching identifier wins,
    // so a later duplicate is never returned.
    for (const auto& item : keychainContents_)
        if (auto key = std::dynamic_pointer_cast<const TKTokenKeychainKey>(item); key && key->objectID() == objectID)
            return key;
    // This is also the answer before fillKeychainContents() was called, while the list is empty.
    return nullptr;
}
