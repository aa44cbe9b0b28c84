#include "core/OauthTokenManager.h"

#include <pthread.h>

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
    // Never destroyed: threads of the host program may still use it while the process exits.
    static OauthTokenManager& instance = *new OauthTokenManager;
    return instance;
}

// The kept token's mutex is held across fork(), so that a child never inherits it locked by a thread that it
// does not have.
OauthTokenManager::OauthTokenManager()
    : ENCRYPTION_KEY(deploymentSecret("oauthTokenEncryptionKey")), IV(deploymentSecret("oauthTokenIV")) {
    pthread_atfork([] { shared().keptMutex_.lock(); }, [] { shared().keptMutex_.unlock(); },
                   [] { shared().keptMutex_.unlock(); });
}

void OauthTokenManager::saveNonEncryptedOauthToken(const std::string& token) {
    auto suite = UserDefaults::suite(APP_GROUP_ID);
    if (!suite) return;
    suite->set(OAUTH_PREF_TOKEN_KEY, token);
    suite->synchronize();
    forgetKeptToken();
}

void OauthTokenManager::saveOauthToken(const std::string& token) {
    auto suite = UserDefaults::suite(APP_GROUP_ID);
    if (!ENCRYPTION_KEY || !IV) return;
    auto encrypted = aesEncrypt(dataFromString(token), dataFromString(*ENCRYPTION_KEY), dataFromString(*IV));
    if (!encrypted || !suite) return;
    suite->set(OAUTH_PREF_TOKEN_KEY, *encrypted);
    suite->synchronize();
    forgetKeptToken();
}

// Only answers that say nothing are kept: an item that cannot be decrypted is read, and reported, every time.
std::string OauthTokenManager::getOauthToken() {
    if (!ENCRYPTION_KEY || !IV) {
        printConsoleLine("Error: Clave de cifrado o IV no válidos.");
        return "";
    }
    auto suite = UserDefaults::suite(APP_GROUP_ID);
    if (!suite) return "";
    // Taken before the read, so that a change made meanwhile is seen as one on the next call.
    const auto state = stateOf(suite->file());
    if (!state) return "";
    if (auto token = keptToken(suite->file(), *state)) return *token;
    auto stored = suite->data(OAUTH_PREF_TOKEN_KEY);
    if (!stored) {
        keep({suite->file(), *state, ""});
        return "";
    }
    auto plain = decryptData(*stored, dataFromString(*ENCRYPTION_KEY), dataFromString(*IV));
    if (!plain || !isValidUtf8(*plain)) {
        printConsoleLine("Error: o se pudo descifrar el mensaje.");
        return "";
    }
    std::string token = stringFromData(*plain);
    keep({suite->file(), *state, token});
    return token;
}

void OauthTokenManager::clearOauthToken() {
    auto suite = UserDefaults::suite(APP_GROUP_ID);
    if (!suite) return;
    suite->removeObject(OAUTH_PREF_TOKEN_KEY);
    suite->synchronize();
    forgetKeptToken();
}

bool OauthTokenManager::FileState::operator==(const FileState& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

// Absent when the file cannot be looked at, which is also when it cannot be read.
std::optional<OauthTokenManager::FileState> OauthTokenManager::stateOf(const std::filesystem::path& file) {
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) return std::nullopt;
    return FileState{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

std::optional<std::string> OauthTokenManager::keptToken(const std::filesystem::path& file, const FileState& state) {
    std::lock_guard lock(keptMutex_);
    if (!kept_ || kept_->file != file || kept_->state != state) return std::nullopt;
    return kept_->token;
}

void OauthTokenManager::keep(KeptToken kept) {
    std::lock_guard lock(keptMutex_);
    kept_ = std::move(kept);
}

void OauthTokenManager::forgetKeptToken() {
    std::lock_guard lock(keptMutex_);
    kept_.reset();
}

std::optional<Data> OauthTokenManager::decryptData(const Data& data, const Data& key, const Data& iv) const {
    return aesDecrypt(data, key, iv);
}
