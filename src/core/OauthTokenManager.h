#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Data.h"

// The access token of the current login, kept encrypted in the application group's defaults so that the
// plug-in, another process, can sign with it. The token read last is kept decrypted with the state of the
// defaults file it came from, and read again only when that file has changed (another process wrote it) or
// this one wrote the token.
class OauthTokenManager {
public:
    static OauthTokenManager& shared();

    void saveNonEncryptedOauthToken(const std::string& token);
    void saveOauthToken(const std::string& token);
    // The stored token, or the empty text when none can be read.
    std::string getOauthToken();
    void clearOauthToken();

    OauthTokenManager(const OauthTokenManager&) = delete;
    OauthTokenManager& operator=(const OauthTokenManager&) = delete;

private:
    // What stat() says of the defaults file; a file replaced by renaming has another inode, one rewritten in
    // place another size or modification time.
    struct FileState {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const FileState& other) const;
    };
    struct KeptToken {
        std::filesystem::path file;
        FileState state;
        std::string token;
    };

    OauthTokenManager();
    std::optional<Data> decryptData(const Data& data, const Data& key, const Data& iv) const;
    static std::optional<FileState> stateOf(const std::filesystem::path& file);
    std::optional<std::string> keptToken(const std::filesystem::path& file, const FileState& state);
    void keep(KeptToken kept);
    void forgetKeptToken();

    const std::string APP_GROUP_ID = "R7MX2KQ4PD.com.kalvor.vantreo-group";
    const std::string OAUTH_PREF_TOKEN_KEY = "kalvor-oauth-token";
    // From the deployment settings; absent when they are missing there.
    const std::optional<std::string> ENCRYPTION_KEY;
    const std::optional<std::string> IV;

    std::mutex keptMutex_;
    std::optional<KeptToken> kept_;
};
