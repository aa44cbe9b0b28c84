#include "platform/TokenRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/AppGroup.h"
#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "platform/FileLock.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"

namespace {

using Json = nlohmann::json;

constexpr int kFormatVersion = 1;
const char* const kApplicationGroup = "R7MX2KQ4PD.com.kalvor.vantreo-group";
const char* const kFileName = "tokens.json";

void complain(const std::filesystem::path& file, const std::string& problem) {
    std::cerr << "TokenRegistry: " << file.string() << " " << problem << std::endl;
}

// Why a document cannot be read as a registry; thrown only inside this file.
struct MalformedRegistry : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const Json& member(const Json& object, const char* name, Json::value_t type) {
    const auto found = object.find(name);
    if (found == object.end() || found->type() != type)
        throw MalformedRegistry(std::string("has no valid \"") + name + "\"");
    return *found;
}

SecCertificate certificateOf(const Json& item) {
    const std::optional<Data> der = base64Decode(member(item, "certificate", Json::value_t::string).get<std::string>());
    std::optional<SecCertificate> certificate = der ? SecCertificate::fromData(*der) : std::nullopt;
    if (!certificate) throw MalformedRegistry("holds an item whose certificate is not a DER certificate in Base64");
    return *certificate;
}

bool flag(const Json& item, const char* name) { return member(item, name, Json::value_t::boolean).get<bool>(); }

std::shared_ptr<TKTokenKeychainItem> itemFromJson(const Json& item) {
    if (!item.is_object()) throw MalformedRegistry("holds an item that is not an object");
    const std::string kind = member(item, "class", Json::value_t::string).get<std::string>();
    const std::string objectID = member(item, "objectID", Json::value_t::string).get<std::string>();
    std::shared_ptr<TKTokenKeychainItem> made;
    if (kind == "certificate") {
        made = std::make_shared<TKTokenKeychainCertificate>(certificateOf(item), objectID);
    } else if (kind == "key") {
        auto key = TKTokenKeychainKey::make(certificateOf(item), objectID);
        if (!key) throw MalformedRegistry("holds a key whose certificate has no usable public key");
        key->canSign = flag(item, "canSign");
        key->canDecrypt = flag(item, "canDecrypt");
        key->isSuitableForLogin = flag(item, "isSuitableForLogin");
        made = key;
    } else {
        throw MalformedRegistry("holds an item of unknown class \"" + kind + "\"");
    }
    if (const auto label = item.find("label"); label != item.end() && label->is_string()) made->label = label->get<std::string>();
    return made;
}

Json itemToJson(const TKTokenKeychainItem& item) {
    Json json{{"objectID", item.objectID()}};
    if (item.label) json["label"] = *item.label;
    if (const auto* certificate = dynamic_cast<const TKTokenKeychainCertificate*>(&item)) {
        json["class"] = "certificate";
        json["certificate"] = base64Encode(certificate->data());
    } else if (const auto* key = dynamic_cast<const TKTokenKeychainKey*>(&item)) {
        json["class"] = "key";
        json["certificate"] = base64Encode(key->certificateData());
        json["canSign"] = key->canSign;
        json["canDecrypt"] = key->canDecrypt;
        json["isSuitableForLogin"] = key->isSuitableForLogin;
    }
    return json;
}

std::vector<TokenRegistry::Entry> entriesFromText(const std::string& text) {
    const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object()) throw MalformedRegistry("is not a JSON object");
    const Json& version = member(document, "version", Json::value_t::number_unsigned);
    if (version.get<int>() != kFormatVersion) throw MalformedRegistry("has an unknown version " + version.dump());
    std::vector<TokenRegistry::Entry> entries;
    for (const Json& token : member(document, "tokens", Json::value_t::array)) {
        if (!token.is_object()) throw MalformedRegistry("holds a token that is not an object");
        TokenRegistry::Entry entry{member(token, "instanceID", Json::value_t::string).get<std::string>(), {}};
        for (const Json& item : member(token, "keychainItems", Json::value_t::array))
            entry.keychainItems.push_back(itemFromJson(item));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string textFromEntries(const std::vector<TokenRegistry::Entry>& entries) {
    Json tokens = Json::array();
    for (const auto& entry : entries) {
        Json items = Json::array();
        for (const auto& item : entry.keychainItems)
            if (item) items.push_back(itemToJson(*item));
        tokens.push_back(Json{{"instanceID", entry.instanceID}, {"keychainItems", std::move(items)}});
    }
    const Json document{{"version", kFormatVersion}, {"tokens", std::move(tokens)}};
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

enum class Presence { missing, present, unreadable };

// The file's text; `missing` when there is none (an empty registry).
Presence readText(const std::filesystem::path& file, std::string& text) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Presence::missing : Presence::unreadable;
    char buffer[16384];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            close(fd);
            return Presence::unreadable;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(fd);
    return Presence::present;
}

bool replaceFile(const std::filesystem::path& file, const std::string& text) {
    if (auto error = replaceFileAtomically(file, text, Durability::synced)) {
        complain(file, "cannot be replaced: " + error.message());
        return false;
    }
    return true;
}

// Keeps a malformed file for the user to look at; false when it could not be moved.
bool setAside(const std::filesystem::path& file, const std::string& problem) {
    std::error_code error;
    if (auto aside = moveAside(file, error)) {
        complain(file, problem + "; it was moved aside to " + aside->string() + " and the registry starts again empty");
        return true;
    }
    complain(file, problem + " and cannot be moved aside (" + error.message() +
                       "); it is left as it is and the change is not made");
    return false;
}

bool sameTime(const std::timespec& a, const std::timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

bool TokenRegistry::Stamp::operator==(const Stamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

TokenRegistry TokenRegistry::forApplicationGroup() {
    const std::optional<std::filesystem::path> container = AppGroup::containerURL(kApplicationGroup);
    if (!container) return TokenRegistry(std::nullopt);
    return TokenRegistry(*container / kFileName);
}

std::vector<TokenRegistry::Entry> TokenRegistry::read() const {
    if (!file_) return {};
    std::string text;
    const Presence presence = readText(*file_, text);
    if (presence == Presence::unreadable) complain(*file_, std::string("cannot be read: ") + std::strerror(errno));
    if (presence != Presence::present) return {};
    try {
        return entriesFromText(text);
    } catch (const MalformedRegistry& problem) {
        complain(*file_, std::string(problem.what()) + "; it is read as an empty registry");
        return {};
    }
}

TokenRegistry::Stamp TokenRegistry::stamp() const {
    struct stat status {};
    if (!file_ || stat(file_->c_str(), &status) != 0) return Stamp{};
    return Stamp{true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool TokenRegistry::change(const std::function<void(std::vector<Entry>&)>& apply) const {
    if (!file_) {
        std::cerr << "TokenRegistry: the application group's container is not available; nothing is registered"
                  << std::endl;
        return false;
    }
    const FileLock lock(file_->string() + ".lock");
    if (!lock.held()) {
        complain(*file_, "cannot be locked: " + lock.error().message());
        return false;
    }
    std::string text;
    std::vector<Entry> entries;
    const Presence presence = readText(*file_, text);
    if (presence == Presence::unreadable) {
        complain(*file_, std::string("cannot be read: ") + std::strerror(errno) + "; the change is not made");
        return false;
    }
    if (presence == Presence::present) {
        try {
            entries = entriesFromText(text);
        } catch (const MalformedRegistry& problem) {
            if (!setAside(*file_, problem.what())) return false;
        }
    }
    apply(entries);
    return replaceFile(*file_, textFromEntries(entries));
}
