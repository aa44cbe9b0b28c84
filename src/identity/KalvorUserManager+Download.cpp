#include "identity/KalvorCertService.h"
#include "identity/KalvorUserManager.h"

// Kept apart from the account flags so that programs which never download (and their tests) do not
// link the download service.
std::optional<std::vector<KalvorSignIdentity>> KalvorUserManager::downloadAndSaveUserCertificates(
    const KalvorUser& user) {
    return KalvorCertService::shared().saveCerts(user);
}
