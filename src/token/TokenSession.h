#pragma once

#include <string>

#include "platform/HttpSession.h"
#include "platform/TKTokenSession.h"
#include "platform/UUID.h"

// A signing session with one identity's token. It keeps no state: every answer comes from the call's
// arguments, constants and, for signing, the shared token store and the authority's server.
class TokenSession : public TKTokenSession {
public:
    explicit TokenSession(std::shared_ptr<TKToken> token) : TKTokenSession(std::move(token)) {}

    TKResult<std::shared_ptr<TKTokenAuthOperation>> beginAuthForOperation(TKTokenSession& session,
                                                                          TKTokenOperation operation,
                                                                          const std::any& constraint) override;
    bool supportsOperation(TKTokenSession& session, TKTokenOperation operation, const std::string& keyObjectID,
                           const TKTokenKeyAlgorithm& algorithm) override;
    // Signs through the server's raw-signature resource; every failure is authenticationNeeded, an answer
    // that does not verify with the certificate of the key's token item included.
    TKResult<Data> signData(TKTokenSession& session, const Data& dataToSign, const std::string& keyObjectID,
                            const TKTokenKeyAlgorithm& algorithm) override;
    // Never served: always authenticationNeeded.
    TKResult<Data> decryptData(TKTokenSession& session, const Data& ciphertext, const std::string& keyObjectID,
                               const TKTokenKeyAlgorithm& algorithm) override;
    TKResult<Data> performKeyExchange(TKTokenSession& session, const Data& otherPartyPublicKeyData,
                                      const std::string& keyObjectID, const TKTokenKeyAlgorithm& algorithm,
                                      const TKTokenKeyExchangeParameters& parameters) override;

    // A diagnostic answer for the trace only; supports decides from getAlgorithmType alone.
    virtual bool isAlgorithmSupported(const UUID& uuid, const std::string& algorithmStr);
    // The server's "signature_algorithm" for an algorithm name; empty when the server does not offer it.
    virtual std::string getAlgorithmType(const std::string& algorithmStr);

    // The raw-signature request of one signature: POST, the two headers, the body and a 60 s time-out.
    static HttpRequest rawSignatureRequest(const std::string& url, const std::string& bearer, std::string body);

private:
    TKResult<Data> sign(TKTokenSession& session, const Data& dataToSign, const std::string& keyObjectID,
                        const TKTokenKeyAlgorithm& algorithm);
};
