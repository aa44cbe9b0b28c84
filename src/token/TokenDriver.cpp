/*
 * Turns each token configuration into a Token. It logs the redacted instance identifier, creates
 * the Token owned through this driver, and loads the configuration's keychain items into it.
 */
#include "token/TokenDriver.h"

#include "platform/TKTokenConfiguration.h"
#include "token/ExtensionLogger.h"
#include "token/Token.h"
#include "token/TokenUtils.h"

TKResult<std::shared_ptr<TKToken>> TokenDriver::tokenForConfiguration(TKTokenDriver&,
                                                                      const TKTokenConfiguration& configuration) {
    // Redacted for the logs only; the Token itself gets the raw identifier.
    const std::string instanceID = redactedIdentifier(configuration.instanceID());
    logToConsole("================= GET TOKEN DRIVER ========================>", __FILE__);
    logToConsole("tokenDriver configuration for instanceId: " + instanceID, __FILE__);
    logToFile("Inicializado para identidad: " + instanceID, __FILE__);
    std::shared_ptr<TKToken> token = std::make_shared<Token>(weak_from_this().lock(), configuration.instanceID());
    token->fillKeychainContents(configuration.keychainItems());
    return token;
}
