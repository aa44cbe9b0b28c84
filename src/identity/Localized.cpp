#include "identity/Localized.h"

#include <mutex>

namespace {

struct InstalledLookup {
    std::mutex mutex;
    LocalizedLookup lookup;
};

InstalledLookup& installedLookup() {
    static InstalledLookup installed;
    return installed;
}

}  // namespace

std::string localized(const std::string& key) {
    auto& installed = installedLookup();
    LocalizedLookup lookup;
    {
        std::lock_guard lock(installed.mutex);
        lookup = installed.lookup;
    }
    return lookup ? lookup(key) : key;
}

void setLocalizedLookup(LocalizedLookup lookup) {
    auto& installed = installedLookup();
    std::lock_guard lock(installed.mutex);
    installed.lookup = std::move(lookup);
}
