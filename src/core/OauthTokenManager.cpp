#include "core/OauthTokenManager.h"

#include "platform/Console.h"
#include "platform/Crypto.h"
#include "platform/Deployment.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"

namespace {

// A missing key or IV must not stop the program: the store then behaves as if it could not encrypt,
// and the reason is said once, naming the file and the key.
std::optional<std::string> deploymentSecret(const char* key) {
    try {
        return Deployment::shared().text(key);
    } catch (const DeploymentError& error) {
        Deployment::report(error);
        return std::nullopt;
    }
}

}  // namespace

OauthTokenManager& OauthTokenManager::shared() {
    static OauthTokenManager instance;
    return instance;
}

OauthTokenManager::OauthTokenManager()
    : ENCRYPTION_KEY(deploymentSecret("oauthTokenEncryptionKey")), IV(deploymentSecret("oauthTokenIV")) {}

void OauthTokenManager::saveNonEncryptedOauthToken(const std::string& token) {
    auto suite = UserDefaults::suite(APP_GROUP_ID);
    if (!suite) return;
    suite->set(OAUTH_PREF_TOKEN_KEY, token);
    suite->synchronize();
}

void OauthTokenManager::saveOauthToken(const std::string& token) {
    auto suite = UserDefaults::suite(APP_GROUP_ID);
    if (!ENCRYPTION_KEY || !IV) return;
    auto encrypted = aesEncrypt(dataFromString(token), dataFromString(*ENCRYPTION_KEY), dataFromString(*IV));
    if (!encrypted || !suite) return;
    suite->set(OAUTH_PREF_TOKEN_KEY, *encrypted);
    suite->synchronize();
}

std::string OauthTokenManager::getOauthToken() {
    if (!ENCRYPTION_KEY || !IV) {
        printConsoleLine("Error: Clave de cifrado o IV no válidos.");
        return "";
    }
    auto suite = UserDefaults::suite(APP_GROUP_ID);
    if (!suite) return "";
    auto stored = suite->data(OAUTH_PREF_TOKEN_KEY);
    if (!stored) return "";
    auto plain = decryptData(*stored, dataFromString(*ENCRYPTION_KEY), dataFromString(*IV));
    if (!plain || !isValidUtf8(*plain)) {
        printConsoleLine("Error: o se pudo descifrar el mensaje.");
        return "";
    }
    return stringFromData(*plain);
}

void OauthTokenManager::clearOauthToken() {
    auto suite = UserDefaults::suite(APP_GROUP_ID);
    if (!suite) return;
    suite->removeObject(OAUTH_PREF_TOKEN_KEY);
    suite->synchronize();
}

std::optional<Data> OauthTokenManager::decryptData(const Data& data, const Data& key, const Data& iv) const {
    return aesDecrypt(data, key, iv);
}
