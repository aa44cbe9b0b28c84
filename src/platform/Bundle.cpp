#include "platform/Bundle.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/JsonParsing.h"

namespace {

// The whole file, or nothing when it cannot be opened or read (a folder in its place included).
std::optional<std::string> readFile(const std::filesystem::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(fd);
    return text;
}

// The image (executable or shared object) that holds this code, found through the dynamic loader.
// Answers the shared object's path when this code runs inside a plug-in, nothing otherwise.
std::optional<std::filesystem::path> sharedObjectHoldingThisCode() {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&sharedObjectHoldingThisCode), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        map == nullptr)
        return std::nullopt;

    // The executable's own link map is the one that dlopen(nullptr) stands for; its name is empty.
    link_map* mainMap = nullptr;
    if (void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD)) {
        dlinfo(self, RTLD_DI_LINKMAP, &mainMap);
        dlclose(self);
    }
    if (map == mainMap || map->l_name == nullptr || map->l_name[0] == '\0') return std::nullopt;

    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(map->l_name, error);
    if (error) path = std::filesystem::absolute(map->l_name, error);
    if (error) return std::nullopt;
    return path;
}

// A plug-in lies in a folder that other packages' plug-ins share, so its file is named after it
// ("<plug-in>.json"); a program has a folder of its own and its "Info.json".
std::filesystem::path mainInfoFile() {
    if (auto sharedObject = sharedObjectHoldingThisCode()) return sharedObject->replace_extension(".json");
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path() / "Info.json";
}

}  // namespace

const Bundle& Bundle::main() {
    // Never destroyed: threads may still read it while the process exits.
    static const Bundle& bundle = *new Bundle([] {
        const std::filesystem::path infoFile = mainInfoFile();
        if (infoFile.empty()) return Bundle();
        return fromFile(infoFile);
    }());
    return bundle;
}

Bundle Bundle::fromFile(const std::filesystem::path& infoFile) {
    Bundle bundle;
    bundle.directory_ = infoFile.parent_path();
    const auto text = readFile(infoFile);
    if (!text) return bundle;
    nlohmann::json info = parseJson(*text, /*allowExceptions=*/false);
    if (info.is_object()) bundle.info_ = std::move(info);
    return bundle;
}

std::optional<std::string> Bundle::string(const std::string& key) const {
    if (!info_.is_object()) return std::nullopt;
    const auto found = info_.find(key);
    if (found == info_.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}
