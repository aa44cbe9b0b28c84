/*
 * Opens a session for this token, logging the redacted identifiers of both the passed token and
 * this one.
 */
#include "token/Token.h"

#include "token/ExtensionLogger.h"
#include "token/TokenSession.h"
#include "token/TokenUtils.h"

TKResult<std::shared_ptr<TKTokenSession>> Token::createSession(TKToken& token) {
    logToConsole("createSession token instanceId: " + redactedIdentifier(token.instanceID()), __FILE__);
    logToFile("Creada sesión para identidad: " + redactedIdentifier(instanceID()), __FILE__);
    // lock() gives a null pointer if no shared_ptr owns this Token.
    std::shared_ptr<TKTokenSession> session = std::make_shared<TokenSession>(weak_from_this().lock());
    return session;
}
