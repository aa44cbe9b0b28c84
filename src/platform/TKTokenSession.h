#pragma once

#include <any>
#include <memory>
#include <string>

#include "platform/Data.h"
#include "platform/TKResult.h"
#include "platform/TKTokenKeyAlgorithm.h"
#include "platform/TKTokenKeyExchangeParameters.h"
#include "platform/TKTokenOperation.h"

class TKToken;
class TKTokenAuthOperation;

// One session with a token. The operations are the platform's questions, each named after its selector;
// the defaults refuse everything, and a token's own session class answers them. The key object
// identifier arrives as its text form.
class TKTokenSession {
public:
    explicit TKTokenSession(std::shared_ptr<TKToken> token) : token_(std::move(token)) {}
    virtual ~TKTokenSession() = default;

    const std::shared_ptr<TKToken>& token() const { return token_; }

    // tokenSession:beginAuthForOperation:constraint:error:
    virtual TKResult<std::shared_ptr<TKTokenAuthOperation>> beginAuthForOperation(TKTokenSession& session,
                                                                                  TKTokenOperation operation,
                                                                                  const std::any& constraint);
    // tokenSession:supportsOperation:usingKey:algorithm:
    virtual bool supportsOperation(TKTokenSession& session, TKTokenOperation operation, const std::string& keyObjectID,
                                   const TKTokenKeyAlgorithm& algorithm);
    // tokenSession:signData:usingKey:algorithm:error:
    virtual TKResult<Data> signData(TKTokenSession& session, const Data& dataToSign, const std::string& keyObjectID,
                                    const TKTokenKeyAlgorithm& algorithm);
    // tokenSession:decryptData:usingKey:algorithm:error:
    virtual TKResult<Data> decryptData(TKTokenSession& session, const Data& ciphertext, const std::string& keyObjectID,
                                       const TKTokenKeyAlgorithm& algorithm);
    // tokenSession:performKeyExchangeWithPublicKey:usingKey:algorithm:parameters:error:
    virtual TKResult<Data> performKeyExchange(TKTokenSession& session, const Data& otherPartyPublicKeyData,
                                              const std::string& keyObjectID, const TKTokenKeyAlgorithm& algorithm,
                                              const TKTokenKeyExchangeParameters& parameters);

private:
    std::shared_ptr<TKToken> token_;
};
