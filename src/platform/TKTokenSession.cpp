/*
 * Default answers of a session: each operation fails with notImplemented, and no key supports
 * anything. A token's session subclass overrides the questions it handles.
 */
#include "platform/TKTokenSession.h"

#include "platform/TKTokenAuthOperation.h"

TKResult<std::shared_ptr<TKTokenAuthOperation>> TKTokenSession::beginAuthForOperation(TKTokenSession&, TKTokenOperation,
                                                                                      const std::any&) {
    // With no auth operation offered, a session that needs the user's password has to override
    // this.
    return TKError(TKError::Code::notImplemented);
}

// All parameters go unnamed, because the default ignores the operation, key and algorithm and
// refuses every combination.
bool TKTokenSession::supportsOperation(TKTokenSession&, TKTokenOperation, const std::string&, const TKTokenKeyAlgorithm&) {
    return false;
}

TKResult<Data> TKTokenSession::signData(TKTokenSession&, const Data&, const std::string&, const TKTokenKeyAlgorithm&) {
    // The data operations answer an error rather than an empty Data, so a caller cannot mistake a
    // refusal for an empty signature or plaintext.
    return TKError(TKError::Code::notImplemented);
}

TKResult<Data> TKTokenSession::decryptData(TKTokenSession&, const Data&, const std::string&, const TKTokenKeyAlgorithm&) {
    return TKError(TKError::Code::notImplemented);
}

TKResult<Data> TKTokenSession::performKeyExchange(TKTokenSession&, const Data&, const std::string&,
                                                  const TKTokenKeyAlgorithm&, const TKTokenKeyExchangeParameters&) {
    return TKError(TKError::Code::notImplemented);
}
