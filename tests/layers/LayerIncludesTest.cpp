// The layers of src/ depend downwards only: an include of a layer above one's own, or of one beside it
// (token and identity), fails this test.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each layer and the layers its files may include, itself among them.
const std::map<std::string, std::set<std::string>> allowedLayers = {
    {"platform", {"platform"}},
    {"core", {"core", "platform"}},
    {"token", {"token", "core", "platform"}},
    {"identity", {"identity", "core", "platform"}},
    {"pkcs11", {"pkcs11", "token", "core", "platform"}},
    {"app", {"app", "identity", "core", "platform"}},
};

// The layer that an include line names ("token" for #include "token/Token.h"); nothing for other lines.
std::optional<std::string> includedLayer(const std::string& line) {
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([A-Za-z0-9_]+)/)");
    std::smatch match;
    if (!std::regex_search(line, match, include) || !allowedLayers.contains(match[1].str())) return std::nullopt;
    return match[1].str();
}

bool mayInclude(const std::string& layer, const std::string& line) {
    const auto included = includedLayer(line);
    return !included || allowedLayers.at(layer).contains(*included);
}

// "file:line: text" for every include in the tree that goes against the direction.
std::vector<std::string> wrongIncludes(const std::filesystem::path& sourceTree) {
    std::vector<std::string> found;
    for (const auto& [layer, allowed] : allowedLayers) {
        const auto folder = sourceTree / layer;
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
            std::ifstream file(entry.path());
            std::string line;
            for (int number = 1; std::getline(file, line); ++number)
                if (!mayInclude(layer, line))
                    found.push_back(std::filesystem::relative(entry.path(), sourceTree).string() + ":" +
                                    std::to_string(number) + ": " + line);
        }
    }
    return found;
}

TEST(LayerIncludesTest, OnlyIncludesDownwardsAreAllowed) {
    struct Case {
        std::string layer;
        std::string line;
        bool allowed;
    };
    const Case cases[] = {
        {"platform", R"(#include "platform/Data.h")", true},
        {"platform", R"(#include "core/AppConstants.h")", false},
        {"platform", R"(#include "token/Token.h")", false},
        {"core", R"(#include "platform/Data.h")", true},
        {"core", R"(#include "identity/KalvorUser.h")", false},
        {"token", R"(#include "core/AppConstants.h")", true},
        {"token", R"(  #  include "identity/KalvorUser.h")", false},
        {"identity", R"(#include <token/TokenSession.h>)", false},
        {"identity", R"(#include "pkcs11/Module.h")", false},
        {"pkcs11", R"(#include "token/TokenDriver.h")", true},
        {"pkcs11", R"(#include "app/AppDelegate.h")", false},
        {"app", R"(#include "identity/KalvorUser.h")", true},
        {"app", R"(#include "token/TokenSession.h")", false},
        {"platform", R"(#include <openssl/evp.h>)", true},
        {"platform", R"(#include "SameFolder.h")", true},
        {"platform", R"(// #include "core/AppConstants.h" in a comment is no include)", true},
    };
    for (const Case& c : cases) EXPECT_EQ(mayInclude(c.layer, c.line), c.allowed) << c.layer << ": " << c.line;
}

TEST(LayerIncludesTest, NoSourceFileIncludesALayerAboveOrBesideItsOwn) {
    ASSERT_TRUE(std::filesystem::is_directory(std::filesystem::path(SOURCE_TREE_DIR) / "platform"));
    EXPECT_EQ(wrongIncludes(SOURCE_TREE_DIR), std::vector<std::string>{});
}

}  // namespace
