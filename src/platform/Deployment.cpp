#include "platform/Deployment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/FileDescriptor.h"
#include "platform/JsonParsing.h"

#ifndef VANTREO_INSTALLED_DEPLOYMENT
#error "VANTREO_INSTALLED_DEPLOYMENT must name the installed deployment.json"
#endif

namespace {

bool namedByEnvironment() {
    const char* overridden = std::getenv("VANTREO_DEPLOYMENT");
    return overridden != nullptr && overridden[0] != '\0';
}

Deployment sharedFromFile() {
    try {
        return Deployment::fromFile(Deployment::defaultFile());
    } catch (const DeploymentError& error) {
        if (namedByEnvironment())
            throw DeploymentError(std::string(error.what()) + " (named by VANTREO_DEPLOYMENT)", error.file());
        throw DeploymentError(std::string(error.what()) +
                                  " (write it from deployment.example.json beside it, or name another file in VANTREO_DEPLOYMENT)",
                              error.file());
    }
}

// Far more than any deployment holds; a larger file is no deployment, whatever it is.
constexpr off_t kMaximumSize = 1024 * 1024;

std::string cannotBeRead(const std::string& name, int error) {
    return name + ": deployment file cannot be read (" + std::strerror(error) + ")";
}

std::string tooLarge(const std::string& name) {
    return name + ": is larger than " + std::to_string(kMaximumSize) + " bytes, not a deployment file";
}

// Opened without waiting, so that a FIFO in the file's place cannot hold up the program (or the host of the
// plug-in) for ever, and read only when it is a regular file of a deployment's size: a device such as
// /dev/zero would be read until memory runs out.
std::string deploymentText(const std::filesystem::path& file) {
    const std::string name = file.string();
    const FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.isOpen()) {
        if (errno == ENOENT) throw DeploymentError(name + ": deployment file is missing", file);
        throw DeploymentError(cannotBeRead(name, errno), file);
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) throw DeploymentError(cannotBeRead(name, errno), file);
    if (S_ISDIR(status.st_mode)) throw DeploymentError(name + ": is a folder, not a deployment file", file);
    if (!S_ISREG(status.st_mode)) throw DeploymentError(name + ": is not a regular file, not a deployment file", file);
    if (status.st_size > kMaximumSize) throw DeploymentError(tooLarge(name), file);
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t count = read(fd.get(), buffer, sizeof buffer);
        if (count == 0) return text;
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw DeploymentError(cannotBeRead(name, errno), file);
        text.append(buffer, static_cast<std::size_t>(count));
        // The file may grow while it is read.
        if (text.size() > static_cast<std::size_t>(kMaximumSize)) throw DeploymentError(tooLarge(name), file);
    }
}

}  // namespace

const Deployment& Deployment::shared() {
    // A throw leaves the static unmade, so a later call tries again (and throws again if still wrong).
    static const Deployment& deployment = *new Deployment(sharedFromFile());
    return deployment;
}

void Deployment::report(const DeploymentError& error) {
    static std::mutex mutex;
    static std::set<std::string>& reported = *new std::set<std::string>;
    const std::lock_guard lock(mutex);
    if (reported.insert(error.what()).second) std::cerr << error.what() << std::endl;
}

std::filesystem::path Deployment::defaultFile() {
    if (namedByEnvironment()) return std::getenv("VANTREO_DEPLOYMENT");
    return VANTREO_INSTALLED_DEPLOYMENT;
}

Deployment Deployment::fromFile(const std::filesystem::path& file) {
    const std::string name = file.string();
    const nlohmann::json json = parseJson(deploymentText(file), /*allowExceptions=*/false);
    if (json.is_discarded()) throw DeploymentError(name + ": deployment file is not valid JSON", file);
    if (!json.is_object()) throw DeploymentError(name + ": deployment file is not a JSON object", file);

    Deployment deployment;
    deployment.file_ = file;
    for (const auto& [key, value] : json.items()) {
        // Only text values are kept; any other value reads as missing.
        if (value.is_string()) deployment.values_.emplace(key, value.get<std::string>());
    }
    return deployment;
}

const std::string& Deployment::text(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end())
        throw DeploymentError(file_.string() + ": key \"" + key +
                              "\" is missing or not text (add it, or name another file in VANTREO_DEPLOYMENT)",
                              file_, key);
    return found->second;
}
