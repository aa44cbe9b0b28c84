// The layers of src/ depend downwards only: an include of a layer above one's own, or of one beside it
// (token and identity), fails this test. Every include also names its layer: "platform/..." is a file of
// src/platform and "qt/..." one of the application's Qt side (src/app/qt), which only the application sees.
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
    {"app", {"app", "qt", "identity", "core", "platform"}},
};

// Where the files of each include prefix live, relative to src/.
const std::map<std::string, std::string> layerFolders = {
    {"platform", "platform"}, {"core", "core"},       {"token", "token"}, {"identity", "identity"},
    {"pkcs11", "pkcs11"},     {"app", "app"},         {"qt", "app/qt"},
};

struct Include {
    std::string layer;
    std::string rest;  // the path after the layer's prefix
};

// The layer and path that an include line names ("token", "Token.h" for #include "token/Token.h");
// nothing for other lines.
std::optional<Include> includedFile(const std::string& line) {
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([A-Za-z0-9_]+)/([^>"]+)[>"])");
    std::smatch match;
    if (!std::regex_search(line, match, include) || !layerFolders.contains(match[1].str())) return std::nullopt;
    return Include{match[1].str(), match[2].str()};
}

bool mayInclude(const std::string& layer, const std::string& line) {
    const auto included = includedFile(line);
    return !included || allowedLayers.at(layer).contains(included->layer);
}

// An include that names a layer must name a file of that layer: "platform/Layer.h" from the application
// does not stand for its own qt/Layer.h.
bool namesItsLayer(const std::filesystem::path& sourceTree, const std::string& line) {
    const auto included = includedFile(line);
    return !included || std::filesystem::is_regular_file(sourceTree / layerFolders.at(included->layer) / included->rest);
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
                if (!mayInclude(layer, line) || !namesItsLayer(sourceTree, line))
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
        {"app", R"(#include "qt/Popover.h")", true},
        {"identity", R"(#include "qt/Popover.h")", false},
        {"platform", R"(#include "qt/QtRunLoop.h")", false},
        {"platform", R"(#include <openssl/evp.h>)", true},
        {"platform", R"(#include "SameFolder.h")", true},
        {"platform", R"(// #include "core/AppConstants.h" in a comment is no include)", true},
    };
    for (const Case& c : cases) EXPECT_EQ(mayInclude(c.layer, c.line), c.allowed) << c.layer << ": " << c.line;
}

TEST(LayerIncludesTest, AnIncludeNamesAFileOfTheLayerItsPrefixNames) {
    struct Case {
        std::string line;
        bool names;
    };
    const Case cases[] = {
        {R"(#include "platform/RunLoop.h")", true},
        {R"(#include "platform/Popover.h")", false},
        {R"(#include "qt/Popover.h")", true},
        {R"(#include "qt/RunLoop.h")", false},
        {R"(#include <QWidget>)", true},
    };
    for (const Case& c : cases) EXPECT_EQ(namesItsLayer(SOURCE_TREE_DIR, c.line), c.names) << c.line;
}

TEST(LayerIncludesTest, NoSourceFileIncludesALayerAboveOrBesideItsOwn) {
    ASSERT_TRUE(std::filesystem::is_directory(std::filesystem::path(SOURCE_TREE_DIR) / "platform"));
    EXPECT_EQ(wrongIncludes(SOURCE_TREE_DIR), std::vector<std::string>{});
}

}  // namespace
