// What a desktop reads of the application once installed: the desktop entry in every language the
// application speaks, and the icon drawn to scale and at each size a desktop asks for.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "e2e/VirtualCards.h"

namespace {

// Every path below is where the file lands once installed; staged() maps it into the staging
// folder that the suite's install wrote to.
const std::string kShare = INSTALLED_SHARE_DIR;
const std::string kEntry = kShare + "/applications/vantreo.desktop";
const std::string kScalableIcon = kShare + "/icons/hicolor/scalable/apps/vantreo.svg";
// Each size names a hicolor folder, and the test requires the PNG inside it to have exactly that
// many pixels on each side.
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

std::string sizedIcon(int size) {
    // For 48 the folder is "48x48", so the icon is looked for at
    // "<share>/icons/hicolor/48x48/apps/vantreo.png".
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    return kShare + "/icons/hicolor/" + folder + "/apps/vantreo.png";
}

// The value of the entry's "<key>=" line; empty when there is none.
std::string entryValue(const std::string& text, const std::string& key) {
    // The leading newline and the trailing '=' make only a whole key at the start of a line match,
    // so "Name" never matches "Name[es]=" and a key on the text's very first line is never found.
    const auto at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    // Skips the newline, the key and the '=': for "Icon" found at position 100 the value starts at
    // 106.
    const auto start = at + key.size() + 2;
    // On the last line with no final newline, find gives npos and substr takes the rest of the
    // text.
    return text.substr(start, text.find('\n', start) - start);
}

// Width and height from a PNG's header chunk, which always comes first.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& png) {
    // A PNG starts with an 8-byte signature, then the first chunk's 4-byte length and its type at
    // offset 12; width and height follow as big-endian 32-bit values at 16 and 20. Anything
    // shorter or without IHDR gives 0 by 0, which fails every size check.
    if (png.size() < 24 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
    const auto bigEndian = [&](std::size_t at) {
        std::uint32_t value = 0;
        // Bytes are cast to unsigned char so that values above 0x7F are not sign-extended before
        // being shifted in, most significant byte first.
        for (std::size_t index = 0; index < 4; ++index) value = value << 8 | static_cast<unsigned char>(png[at + index]);
        return value;
    };
    return {bigEndian(16), bigEndian(20)};
}

class DesktopInstallationTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Only the desktop component is installed, once for the whole suite, and each test checks
        // installed_ instead of installing again.
        staging_ = std::make_unique<TemporaryDirectory>();
        installed_ = runChild(CMAKE_COMMAND_PATH, {"--install", PROJECT_BUILD_DIR, "--component", "desktop"},
                              {{"DESTDIR", staging_->path().string()}});
    }
    static void TearDownTestSuite() { staging_.reset(); }

    static std::filesystem::path staged(const std::string& installedPath) {
        // relative_path drops the leading "/", which would otherwise make the join discard the
        // staging folder and point at the real system path.
        return staging_->path() / std::filesystem::path(installedPath).relative_path();
    }

    static std::unique_ptr<TemporaryDirectory> staging_;
    static ChildResult installed_;
};

std::unique_ptr<TemporaryDirectory> DesktopInstallationTest::staging_;
ChildResult DesktopInstallationTest::installed_;

TEST_F(DesktopInstallationTest, EntryNamesAndDescribesTheApplicationInSpanishAndBasque) {
    ASSERT_EQ(installed_.exitCode, 0) << installed_.output;
    const std::string entry = e2e::readFile(staged(kEntry));
    ASSERT_FALSE(entry.empty()) << kEntry;
    EXPECT_EQ(entryValue(entry, "Icon"), "vantreo");
    for (const std::string language : {"es", "eu"}) {
        EXPECT_EQ(entryValue(entry, "Name[" + language + "]"), "Vantreo") << language;
        const std::string comment = entryValue(entry, "Comment[" + language + "]");
        EXPECT_FALSE(comment.empty()) << language;
        // The translated comment must differ from the untranslated "Comment" line, so a language
        // that only copies the English text fails.
        EXPECT_NE(comment, entryValue(entry, "Comment")) << language << " is the English text";
    }
}

TEST_F(DesktopInstallationTest, IconIsScalableAndDrawnAtEachSizeItsFolderNames) {
    ASSERT_EQ(installed_.exitCode, 0) << installed_.output;
    const std::string svg = e2e::readFile(staged(kScalableIcon));
    EXPECT_NE(svg.find("<svg"), std::string::npos) << kScalableIcon;
    for (const int size : kIconSizes) {
        const auto [width, height] = pngSize(e2e::readFile(staged(sizedIcon(size))));
        EXPECT_EQ(width, static_cast<std::uint32_t>(size)) << sizedIcon(size);
        EXPECT_EQ(height, static_cast<std::uint32_t>(size)) << sizedIcon(size);
    }
}

}  // namespace
