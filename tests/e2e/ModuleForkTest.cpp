// A program that forks after using the plug-in, as servers that fork their workers do: the child gets the
// module as it was, without any of the parent's threads. The child must be able to sign for as long as it
// likes and end the moment it ends, and the parent must go on signing.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e/ModuleHost.h"
#include "e2e/VirtualCards.h"
#include "support/ForkedChild.h"
#include "support/ScopedEnvironment.h"

namespace {

using e2e::Card;
using e2e::kRsaIdentity;
using e2e::openCard;
using e2e::signOnce;
using e2e::VirtualCards;

// More signatures than the logging framework's queue holds the lines of (about 450): a child still using
// the parent's queues, whose threads it does not have, stops for good before the last one.
constexpr int kSignaturesInTheChild = 500;

class ModuleForkTest : public testing::Test {
protected:
    // The module reads its settings once per process, so one set of cards serves the whole suite.
    static void SetUpTestSuite() {
        cards_ = std::make_unique<VirtualCards>();
        environment_ = std::make_unique<ScopedEnvironment>();
        for (const auto& [name, value] : cards_->environment()) environment_->set(name, value);
        p11_ = e2e::loadModule(e2e::tokenModule().string());
    }

    static void TearDownTestSuite() {
        if (p11_ != nullptr) p11_->C_Finalize(nullptr);
        environment_.reset();
        cards_.reset();
    }

    void SetUp() override {
        ASSERT_NE(p11_, nullptr) << dlerror();
        const auto card = openCard(*p11_, kRsaIdentity);
        ASSERT_TRUE(card);
        card_ = *card;
        ASSERT_EQ(signOnce(*p11_, card_), CKR_OK) << "the parent uses the module before it forks";
    }

    void TearDown() override { p11_->C_CloseSession(card_.session); }

    // The child's body runs to exit(): the server's threads are the parent's, so the child must not tear
    // the server down on its way out.
    static int inChild(const std::function<int()>& body) {
        static_cast<void>(cards_.release());
        return body();
    }

    static std::unique_ptr<VirtualCards> cards_;
    static std::unique_ptr<ScopedEnvironment> environment_;
    static CK_FUNCTION_LIST* p11_;
    Card card_;
};

std::unique_ptr<VirtualCards> ModuleForkTest::cards_;
std::unique_ptr<ScopedEnvironment> ModuleForkTest::environment_;
CK_FUNCTION_LIST* ModuleForkTest::p11_ = nullptr;

TEST_F(ModuleForkTest, AChildThatOnlyExitsEndsAtOnce) {
    const auto status = runInForkedChild([] { return inChild([] { return 0; }); }, std::chrono::seconds(30));
    EXPECT_EQ(status, 0) << "the child did not end by itself";
    EXPECT_EQ(signOnce(*p11_, card_), CKR_OK);
}

TEST_F(ModuleForkTest, AChildSignsAsOftenAsItLikesAndThenEnds) {
    const auto status = runInForkedChild(
        [] {
            return inChild([] {
                const auto card = openCard(*p11_, kRsaIdentity);
                if (!card) return 2;
                for (int signature = 0; signature < kSignaturesInTheChild; ++signature)
                    if (signOnce(*p11_, *card) != CKR_OK) return 3;
                return 0;
            });
        },
        std::chrono::seconds(240));
    EXPECT_EQ(status, 0) << "2: no card, 3: a signature failed, none: the child hung and was killed";
    EXPECT_EQ(signOnce(*p11_, card_), CKR_OK);
}

// A host that signs on fresh threads and forks from fresh threads at any moment: every child that
// initialises the module and signs once ends. The host is a program of its own, so that the only OpenSSL
// work beside the fork is the module's, not this test's fake server.
TEST_F(ModuleForkTest, ChildrenForkedWhileFreshThreadsSignEachSignOnceAndEnd) {
    const std::string tool = std::string(TEST_TOOLS_DIR) + "/sign_while_forking";
    const ChildResult result = e2e::runClient(tool, {e2e::tokenModule().string(), kRsaIdentity, "600"},
                                              cards_->environment(), std::chrono::seconds(840));
    EXPECT_EQ(result.exitCode, 0) << "1: a child hung or failed; 3, 4: no first signature\n" << result.output;
}

}  // namespace
