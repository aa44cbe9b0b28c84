#pragma once

#include <memory>
#include <string>

#include "platform/TKResult.h"

class TKTokenDriver;
class TKTokenSession;

// One registered token configuration as the extension sees it. Make it with std::make_shared, so that
// the sessions it creates can keep it alive.
class TKToken : public std::enable_shared_from_this<TKToken> {
public:
    TKToken(std::shared_ptr<TKTokenDriver> tokenDriver, std::string instanceID);
    virtual ~TKToken() = default;

    const std::shared_ptr<TKTokenDriver>& tokenDriver() const { return tokenDriver_; }
    const std::string& instanceID() const { return instanceID_; }

    // token:createSessionWithError:
    virtual TKResult<std::shared_ptr<TKTokenSession>> createSession(TKToken& token);

    // The object's class and identity, "<Class: 0x...>"; never its instance identifier, which holds a secret.
    std::string description() const;

protected:
    virtual std::string className() const { return "TKToken"; }

private:
    std::shared_ptr<TKTokenDriver> tokenDriver_;
    std::string instanceID_;
};
