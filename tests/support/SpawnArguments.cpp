/*
 * Builds the null-terminated argv and envp arrays that posix_spawn takes, with pointers into
 * strings this object owns.
 */
#include "support/SpawnArguments.h"

extern char** environ;

namespace {

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> merged;
    // Entries go into a map, so names come out sorted and a name in `extra` replaces the inherited
    // value: PATH=/bin with extra PATH=/x yields PATH=/x. Entries without '=' are dropped.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : extra) merged[name] = value;
    std::vector<std::string> result;
    for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

SpawnArguments::SpawnArguments(const std::string& program, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment)
    : argumentTexts_{program}, environmentTexts_(mergedEnvironment(environment)) {
    argumentTexts_.insert(argumentTexts_.end(), arguments.begin(), arguments.end());
    // The pointers are taken only after argumentTexts_ is complete, since growing the vector could
    // move the strings they point into.
    argv_ = pointersTo(argumentTexts_);
    envp_ = pointersTo(environmentTexts_);
}
