/*
 * Table-driven checks of the path helpers and the UTF-8 validator, each case printing its input on
 * failure.
 */
#include <gtest/gtest.h>

#include "platform/FilePath.h"
#include "platform/Utf8.h"

namespace {

TEST(FilePath, LastPathComponent) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // Trailing and repeated slashes are ignored, a path of only slashes gives "/", and an empty
    // path stays empty.
    for (const Case& c : {Case{"/Users/dev/app/LoginVC.swift", "LoginVC.swift"}, Case{"LoginVC.swift", "LoginVC.swift"},
                          Case{"/a/b/", "b"}, Case{"a//b//", "b"}, Case{"/", "/"}, Case{"///", "/"}, Case{"", ""}}) {
        EXPECT_EQ(lastPathComponent(c.path), c.expected) << c.path;
    }
}

TEST(FilePath, DeletingPathExtension) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // Only the last extension is removed, and a name whose only dot is its first character is left
    // unchanged.
    for (const Case& c : {Case{"TokenUtils.swift", "TokenUtils"}, Case{"TKTokenKeyAlgorithm+Extension.swift",
                                                                       "TKTokenKeyAlgorithm+Extension"},
                          Case{"archive.tar.gz", "archive.tar"}, Case{"Makefile", "Makefile"}, Case{".hidden", ".hidden"}}) {
        EXPECT_EQ(deletingPathExtension(c.name), c.expected) << c.name;
    }
}

TEST(Utf8, AcceptsWellFormedTextAndRejectsEveryIllFormedKind) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    for (const Case& c : {Case{"", true}, Case{"plain ascii", true}, Case{"a\xc3\xb1o", true},
                          Case{"\xe2\x80\xa8", true}, Case{"\xf0\x9f\x94\x91", true},
                          Case{"\xc3\x28", false}, Case{"\xc0\xaf", false}, Case{"\xe0\x80\xaf", false},
                          Case{"\xed\xa0\x80", false}, Case{"\xf4\x90\x80\x80", false}, Case{"\xff", false},
                          Case{"\xe2\x80", false}, Case{"\x80", false}}) {
        // PrintToString escapes the bytes, so a failing case shows them in a readable form.
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
