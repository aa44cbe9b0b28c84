#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/TKResult.h"

class TKTokenDriver;
class TKTokenKeychainItem;
class TKTokenKeychainKey;
class TKTokenSession;

// One registered token configuration as the extension sees it. Make it with std::make_shared, so that
// the sessions it creates can keep it alive.
class TKToken : public std::enable_shared_from_this<TKToken> {
public:
    TKToken(std::shared_ptr<TKTokenDriver> tokenDriver, std::string instanceID);
    virtual ~TKToken() = default;

    const std::shared_ptr<TKTokenDriver>& tokenDriver() const { return tokenDriver_; }
    const std::string& instanceID() const { return instanceID_; }

    // The items the token offers: its configuration's certificates and keys. Filled once, by the driver
    // that makes the token, before any session uses it.
    void fillKeychainContents(std::vector<std::shared_ptr<TKTokenKeychainItem>> items) { keychainContents_ = std::move(items); }
    // The key with this object identifier; null when the token offers none.
    std::shared_ptr<const TKTokenKeychainKey> keyForObjectID(const std::string& objectID) const;

    // token:createSessionWithError:
    virtual TKResult<std::shared_ptr<TKTokenSession>> createSession(TKToken& token);

    // The object's class and identity, "<Class: 0x...>"; never its instance identifier, which holds a secret.
    std::string description() const;

protected:
    virtual std::string className() const { return "TKToken"; }

private:
    std::shared_ptr<TKTokenDriver> tokenDriver_;
    std::string instanceID_;
    std::vector<std::shared_ptr<TKTokenKeychainItem>> keychainContents_;
};
