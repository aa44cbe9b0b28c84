#pragma once

#include "platform/TKToken.h"

// One registered identity's token; its instance identifier is the identity's token object identifier.
class Token : public TKToken {
public:
    Token(std::shared_ptr<TKTokenDriver> tokenDriver, std::string instanceID)
        : TKToken(std::move(tokenDriver), std::move(instanceID)) {}

    TKResult<std::shared_ptr<TKTokenSession>> createSession(TKToken& token) override;

protected:
    std::string className() const override { return "TokenExtensionKalvor.Token"; }
};
