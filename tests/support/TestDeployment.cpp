/*
 * Writes a deployment.json into the given folder with a full set of default settings and the
 * caller's overrides laid over them, then returns the file's path for use as the deployment
 * setting in tests.
 */
#include "support/TestDeployment.h"

#include <fstream>

std::filesystem::path writeTestDeployment(const std::filesystem::path& folder, const nlohmann::json& overrides) {
    nlohmann::json values = {
        {"desaOauthConsumerSecret", "desa_secret_01"},
        {"prodOauthConsumerSecret", "prod_secret_0123456"},
        {"desaProfDomain", "https://desa-prof.test:8082/"},
        {"desaCiudDomain", "https://desa-ciud.test:8082/"},
        {"prodProfDomain", "https://prof.test/"},
        {"prodCiudDomain", "https://ciud.test/"},
        {"papertrailHost", "127.0.0.2"},
        {"papertrailHostKalvor", "127.0.0.2"},
        {"sentryDsnCorvale", "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/1234567890123456"},
        {"sentryDsnKalvor", "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/1234567890123456"},
        {"oauthTokenEncryptionKey", "12345678901234567890123456789012"},
        {"oauthTokenIV", "1234567890123456"},
    };
    // update replaces or adds top-level keys only, so an override of a key swaps its whole value
    // and keys left out keep their defaults.
    values.update(overrides);
    auto file = folder / "deployment.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(file) << values.dump(2);
    return file;
}
