/*
 * Holds one process-wide translation function behind a mutex and answers each lookup through a
 * copy of it.
 */
#include "identity/Localized.h"

#include <mutex>

namespace {

struct InstalledLookup {
    std::mutex mutex;
    LocalizedLookup lookup;
};

InstalledLookup& installedLookup() {
    // Never destroyed: other threads may still use it while the process exits.
    static InstalledLookup& installed = *new InstalledLookup;
    return installed;
}

}  // namespace

std::string localized(const std::string& key) {
    auto& installed = installedLookup();
    LocalizedLookup lookup;
    {
        std::lock_guard lock(installed.mutex);
        // Copying under the lock and calling outside it lets a new function be installed while a
        // lookup runs, without calling into the one being replaced.
        lookup = installed.lookup;
    }
    return lookup ? lookup(key) : key;
}

void setLocalizedLookup(LocalizedLookup lookup) {
    auto& installed = installedLookup();
    std::lock_guard lock(installed.mutex);
    installed.lookup = std::move(lookup);
}
