#include "platform/TokenRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/AppGroup.h"
#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "platform/Console.h"
#include "platform/FileDescriptor.h"
#include "platform/FileLock.h"
#include "platform/JsonParsing.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"

namespace {

using Json = nlohmann::json;

constexpr int kFormatVersion = 1;
const char* const kApplicationGroup = "R7MX2KQ4PD.com.kalvor.vantreo-group";
const char* const kFileName = "tokens.json";

void complain(const std::filesystem::path& file, const std::string& problem) {
    printComplaint("TokenRegistry", file.string() + " " + problem);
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

// A card's certificate and key items carry the same certificate: within one read, each is parsed once.
using ParsedCertificates = std::map<std::string, SecCertificate, std::less<>>;

const SecCertificate& certificateOf(const Json& item, ParsedCertificates& parsed) {
    const std::string& text = member(item, "certificate", Json::value_t::string).get_ref<const std::string&>();
    if (const auto found = parsed.find(text); found != parsed.end()) return found->second;
    const std::optional<Data> der = base64Decode(text);
    std::optional<SecCertificate> certificate = der ? SecCertificate::fromData(*der) : std::nullopt;
    if (!certificate) throw MalformedRegistry("holds an item whose certificate is not a DER certificate in Base64");
    return parsed.emplace(text, std::move(*certificate)).first->second;
}

bool flag(const Json& item, const char* name) { return member(item, name, Json::value_t::boolean).get<bool>(); }

std::shared_ptr<TKTokenKeychainItem> itemFromJson(const Json& item, ParsedCertificates& parsed) {
    if (!item.is_object()) throw MalformedRegistry("holds an item that is not an object");
    const std::string kind = member(item, "class", Json::value_t::string).get<std::string>();
    const std::string objectID = member(item, "objectID", Json::value_t::string).get<std::string>();
    std::shared_ptr<TKTokenKeychainItem> made;
    if (kind == "certificate") {
        made = std::make_shared<TKTokenKeychainCertificate>(certificateOf(item, parsed), objectID);
    } else if (kind == "key") {
        auto key = TKTokenKeychainKey::registered(certificateOf(item, parsed), objectID);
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

TokenRegistry::Entry entryFromJson(const Json& token, ParsedCertificates& parsed) {
    if (!token.is_object()) throw MalformedRegistry("is not an object");
    TokenRegistry::Entry entry{member(token, "instanceID", Json::value_t::string).get<std::string>(), {}};
    for (const Json& item : member(token, "keychainItems", Json::value_t::array))
        entry.keychainItems.push_back(itemFromJson(item, parsed));
    return entry;
}

// A token entry that cannot be served. It is kept as it was written, at its place among the others, so
// that a change made by a program that cannot read it (an older or a newer one, say) does not lose it.
struct UnreadableEntry {
    Json token;
    std::size_t readableBefore;              // how many readable entries come before it
    std::optional<std::string> instanceID;  // when it names one
};

struct Contents {
    std::vector<TokenRegistry::Entry> entries;
    std::vector<UnreadableEntry> unreadable;
};

std::optional<std::string> instanceIDOf(const Json& token) {
    if (!token.is_object()) return std::nullopt;
    const auto found = token.find("instanceID");
    if (found == token.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Each entry on its own: one that cannot be read is reported (by its place, never by its identifier, which
// holds an access token) and set apart, and the others are served. Only a file that is no registry at all
// throws.
Contents contentsFromText(const std::filesystem::path& file, const std::string& text) {
    const Json document = parseJson(text, /*allowExceptions=*/false);
    if (document.is_discarded() || !document.is_object()) throw MalformedRegistry("is not a JSON object");
    const Json& version = member(document, "version", Json::value_t::number_unsigned);
    if (version.get<int>() != kFormatVersion) throw MalformedRegistry("has an unknown version " + version.dump());
    Contents contents;
    ParsedCertificates parsed;
    std::size_t position = 0;
    for (const Json& token : member(document, "tokens", Json::value_t::array)) {
        ++position;
        try {
            contents.entries.push_back(entryFromJson(token, parsed));
        } catch (const MalformedRegistry& problem) {
            complain(file, "holds a token (number " + std::to_string(position) + ") that " + problem.what() +
                               "; it is skipped and kept in the file");
            contents.unreadable.push_back(UnreadableEntry{token, contents.entries.size(), instanceIDOf(token)});
        }
    }
    return contents;
}

// An unreadable entry goes only when a readable one with its identifier takes its place.
bool isReplaced(const UnreadableEntry& unreadable, const std::vector<TokenRegistry::Entry>& entries) {
    return unreadable.instanceID && std::any_of(entries.begin(), entries.end(), [&](const TokenRegistry::Entry& entry) {
               return entry.instanceID == *unreadable.instanceID;
           });
}

std::string textFromContents(const Contents& contents) {
    Json tokens = Json::array();
    auto unreadable = contents.unreadable.begin();
    const auto keepUnreadableUpTo = [&](std::size_t readableBefore) {
        for (; unreadable != contents.unreadable.end() && unreadable->readableBefore <= readableBefore; ++unreadable)
            if (!isReplaced(*unreadable, contents.entries)) tokens.push_back(unreadable->token);
    };
    for (std::size_t index = 0; index < contents.entries.size(); ++index) {
        keepUnreadableUpTo(index);
        const auto& entry = contents.entries[index];
        Json items = Json::array();
        for (const auto& item : entry.keychainItems)
            if (item) items.push_back(itemToJson(*item));
        tokens.push_back(Json{{"instanceID", entry.instanceID}, {"keychainItems", std::move(items)}});
    }
    keepUnreadableUpTo(std::numeric_limits<std::size_t>::max());
    const Json document{{"version", kFormatVersion}, {"tokens", std::move(tokens)}};
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

struct FileText {
    enum class Presence { missing, present, notRegularFile, unreadable } presence = Presence::missing;
    std::string text;
    std::string problem;  // why it is not read
};

// The file's text; `missing` when there is none (an empty registry). Opened without waiting, so that a FIFO
// in the file's place cannot hold the program up, and read only when it is a regular file.
FileText readText(const std::filesystem::path& file) {
    FileText result;
    FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen()) {
        if (errno == ENOENT) return result;
        result.presence = FileText::Presence::unreadable;
        result.problem = std::string("cannot be read: ") + std::strerror(errno);
        return result;
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) {
        result.presence = FileText::Presence::unreadable;
        result.problem = std::string("cannot be read: ") + std::strerror(errno);
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.presence = FileText::Presence::notRegularFile;
        result.problem = "is not a regular file";
        return result;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t count = read(fd.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            result.presence = FileText::Presence::unreadable;
            result.problem = std::string("cannot be read: ") + std::strerror(errno);
            return result;
        }
        result.text.append(buffer, static_cast<std::size_t>(count));
    }
    result.presence = FileText::Presence::present;
    return result;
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

// Empty: it needs no room on a full disk, where the removal that it stands for could not be written.
std::filesystem::path owedRemovalFile(const std::filesystem::path& registry) {
    return registry.string() + ".removal-owed";
}

bool sameTime(const std::timespec& a, const std::timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A change of the contents; answers the identifiers whose entries it added, replaced or removed.
using Modification = std::function<std::vector<std::string>(Contents&)>;

// One read-modify-write of the file under its lock; the file is written only when the change touched an entry.
// False when the change could not be made (reported).
bool modifyFile(const std::filesystem::path& registry, const Modification& modification) {
    const FileLock lock(registry.string() + ".lock");
    if (!lock.held()) {
        complain(registry, "cannot be locked: " + lock.error().message());
        return false;
    }
    removeStaleTemporaryFiles(registry);
    const FileText file = readText(registry);
    Contents contents;
    if (file.presence == FileText::Presence::unreadable) {
        complain(registry, file.problem + "; the change is not made");
        return false;
    }
    if (file.presence == FileText::Presence::notRegularFile && !setAside(registry, file.problem)) return false;
    if (file.presence == FileText::Presence::present) {
        try {
            contents = contentsFromText(registry, file.text);
        } catch (const MalformedRegistry& problem) {
            if (!setAside(registry, problem.what())) return false;
        }
    }
    if (modification(contents).empty()) return true;
    return replaceFile(registry, textFromContents(contents));
}

// The readable entries as a reader finds them: a file that cannot be read as a registry reads as empty.
Contents contentsOfFile(const std::filesystem::path& registry) {
    const FileText file = readText(registry);
    if (file.presence == FileText::Presence::missing) return {};
    if (file.presence != FileText::Presence::present) {
        complain(registry, file.problem + "; it is read as an empty registry");
        return {};
    }
    try {
        return contentsFromText(registry, file.text);
    } catch (const MalformedRegistry& problem) {
        complain(registry, std::string(problem.what()) + "; it is read as an empty registry");
        return {};
    }
}

// What an open batch holds for one file: the contents as this thread sees them and the identifiers it changed.
struct PendingFile {
    Contents contents;
    std::set<std::string> touched;
};

struct OpenBatch {
    int depth = 0;
    std::map<std::filesystem::path, PendingFile> files;
};

thread_local OpenBatch openBatch;

PendingFile& pendingFile(const std::filesystem::path& registry) {
    const auto found = openBatch.files.find(registry);
    if (found != openBatch.files.end()) return found->second;
    return openBatch.files.emplace(registry, PendingFile{contentsOfFile(registry), {}}).first->second;
}

// The entries a batch touched take the place of what the file holds under their identifiers now, so that what
// other processes changed meanwhile under other identifiers stays.
bool writeBatch(const std::filesystem::path& registry, const PendingFile& pending) {
    return modifyFile(registry, [&](Contents& contents) {
        const auto touched = [&](const std::string& instanceID) { return pending.touched.count(instanceID) > 0; };
        std::erase_if(contents.entries, [&](const TokenRegistry::Entry& entry) { return touched(entry.instanceID); });
        std::erase_if(contents.unreadable, [&](const UnreadableEntry& entry) {
            return entry.instanceID && touched(*entry.instanceID);
        });
        for (const auto& entry : pending.contents.entries)
            if (touched(entry.instanceID)) contents.entries.push_back(entry);
        return std::vector<std::string>(pending.touched.begin(), pending.touched.end());
    });
}

// False when the change could not be made; a change of an open batch is made in memory, and the batch's end
// says whether it landed.
bool modify(const std::optional<std::filesystem::path>& registry, const Modification& modification) {
    if (!registry) {
        printComplaint("TokenRegistry", "the application group's container is not available; nothing is registered");
        return false;
    }
    if (openBatch.depth == 0) return modifyFile(*registry, modification);
    PendingFile& pending = pendingFile(*registry);
    for (auto& instanceID : modification(pending.contents)) pending.touched.insert(std::move(instanceID));
    return true;
}

}  // namespace

TokenRegistry::Batch::Batch() { ++openBatch.depth; }

TokenRegistry::Batch::~Batch() {
    if (!ended_) static_cast<void>(write());
}

bool TokenRegistry::Batch::write() {
    if (ended_) return landed_;
    ended_ = true;
    if (--openBatch.depth > 0) return landed_;
    auto files = std::move(openBatch.files);
    openBatch.files.clear();
    for (const auto& [registry, pending] : files)
        if (!pending.touched.empty() && !writeBatch(registry, pending)) landed_ = false;
    return landed_;
}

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
    if (openBatch.depth > 0) return pendingFile(*file_).contents.entries;
    return contentsOfFile(*file_).entries;
}

TokenRegistry::Stamp TokenRegistry::stamp() const {
    struct stat status {};
    if (!file_ || stat(file_->c_str(), &status) != 0) return Stamp{};
    return Stamp{true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool TokenRegistry::add(Entry entry) const {
    return modify(file_, [&](Contents& contents) {
        const std::string instanceID = entry.instanceID;
        std::erase_if(contents.entries, [&](const Entry& registered) { return registered.instanceID == instanceID; });
        std::erase_if(contents.unreadable, [&](const UnreadableEntry& unreadable) {
            return unreadable.instanceID == instanceID;
        });
        contents.entries.push_back(entry);
        return std::vector<std::string>{instanceID};
    });
}

TokenRegistry::ItemsChange TokenRegistry::setKeychainItems(
    const std::string& instanceID, const std::vector<std::shared_ptr<TKTokenKeychainItem>>& keychainItems) const {
    bool registered = false;
    const bool made = modify(file_, [&](Contents& contents) {
        for (auto& entry : contents.entries)
            if (entry.instanceID == instanceID) {
                entry.keychainItems = keychainItems;
                registered = true;
            }
        return registered ? std::vector<std::string>{instanceID} : std::vector<std::string>{};
    });
    if (!made) return ItemsChange::notWritten;
    return registered ? ItemsChange::stored : ItemsChange::notRegistered;
}

std::optional<std::vector<std::string>> TokenRegistry::remove(
    const std::function<bool(const std::string& instanceID)>& matches) const {
    std::set<std::string> removed;
    const bool made = modify(file_, [&](Contents& contents) {
        const auto take = [&](const std::string& instanceID) {
            if (!matches(instanceID)) return false;
            removed.insert(instanceID);
            return true;
        };
        std::erase_if(contents.entries, [&](const Entry& entry) { return take(entry.instanceID); });
        std::erase_if(contents.unreadable, [&](const UnreadableEntry& entry) {
            return entry.instanceID && take(*entry.instanceID);
        });
        return std::vector<std::string>(removed.begin(), removed.end());
    });
    if (!made) return std::nullopt;
    return std::vector<std::string>(removed.begin(), removed.end());
}

bool TokenRegistry::removalOwed() const {
    struct stat status {};
    return file_ && lstat(owedRemovalFile(*file_).c_str(), &status) == 0;
}

void TokenRegistry::setRemovalOwed(bool owed) const {
    if (!file_) return;
    const std::filesystem::path marker = owedRemovalFile(*file_);
    if (!owed) {
        if (unlink(marker.c_str()) != 0 && errno != ENOENT)
            complain(*file_, "cannot forget the removal it owed: " + std::string(std::strerror(errno)));
        return;
    }
    FileDescriptor fd(open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd.isOpen()) complain(*file_, "cannot remember the removal it owes: " + std::string(std::strerror(errno)));
}
