// Hosts that end with exit() while one of their threads signs: browsers, mail programs and command-line tools
// quit this way, without C_Finalize. However far the signature has come, the host must end as it asked.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e/VirtualCards.h"

namespace {

using e2e::kRsaIdentity;
using e2e::VirtualCards;

// Enough runs that a process which faults at exit in about half of them fails nearly always.
constexpr int kRuns = 40;

class HostExitTest : public testing::Test {
protected:
    static void SetUpTestSuite() { cards_ = std::make_unique<VirtualCards>(); }
    static void TearDownTestSuite() { cards_.reset(); }

    static std::unique_ptr<VirtualCards> cards_;
};

std::unique_ptr<VirtualCards> HostExitTest::cards_;

// The wait before exit() varies from run to run, so that the exit lands at every step of a signature.
TEST_F(HostExitTest, AHostThatExitsWhileItsThreadSignsEndsWithItsOwnStatus) {
    const std::string tool = std::string(TEST_TOOLS_DIR) + "/sign_while_exiting";
    for (int run = 0; run < kRuns; ++run) {
        const auto waited = std::to_string(run % 10 * 500);
        const ChildResult result =
            e2e::runClient(tool, {e2e::tokenModule().string(), kRsaIdentity, waited}, cards_->environment());
        ASSERT_EQ(result.exitCode, 0) << "run " << run
                                      << " (-1 or 128 + n: ended by a signal; 3 to 5: no first signature)\n"
                                      << result.output;
    }
}

// A program that started OpenSSL itself, as the application's tools do, has OpenSSL's clean-up run by exit().
// Our remote logger's thread, told to finish at exit, leaves OpenSSL as it ends: that must be over before
// the clean-up runs, or the thread touches OpenSSL's freed state (a crash in about 1 of 700 runs before).
TEST_F(HostExitTest, AProgramThatStartedOpenSslItselfEndsCleanlyAfterLoggingRemotely) {
    constexpr int kRegistrations = 1000;
    e2e::Environment environment = cards_->environment();
    environment["VANTREO_TOKEN_MODULE"] = e2e::tokenModule().string();
    const std::string tool = std::string(TEST_TOOLS_DIR) + "/register_identity";
    const std::string certificate = cards_->certificateFile(kRsaIdentity).string();
    for (int run = 0; run < kRegistrations; ++run) {
        const ChildResult result =
            e2e::runClient(tool, {e2e::kAccessToken, kRsaIdentity, "citizen", certificate}, environment);
        ASSERT_EQ(result.exitCode, 0) << "run " << run << " (128 + n: ended by signal n)\n" << result.output;
    }
}

}  // namespace
