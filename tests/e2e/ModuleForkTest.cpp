// A program that forks after using the plug-in, as servers that fork their workers do: the child gets the
// module as it was, without any of the parent's threads. The child must be able to sign for as long as it
// likes and end the moment it ends, and the parent must go on signing.
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>

#include "e2e/VirtualCards.h"
#include "support/ForkedChild.h"
#include "support/ScopedEnvironment.h"

namespace {

using e2e::kRsaIdentity;
using e2e::VirtualCards;

// More signatures than the logging framework's queue holds the lines of (about 450): a child still using
// the parent's queues, whose threads it does not have, stops for good before the last one.
constexpr int kSignaturesInTheChild = 500;

CK_FUNCTION_LIST* loadModule() {
    void* module = dlopen(e2e::tokenModule().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return nullptr;
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    CK_FUNCTION_LIST* functions = nullptr;
    if (getFunctionList == nullptr || getFunctionList(&functions) != CKR_OK) return nullptr;
    return functions;
}

// A session with the card whose token label is the identity's, and the handle of its private key.
struct Card {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
};

std::optional<CK_SLOT_ID> slotLabelled(CK_FUNCTION_LIST& p11, const std::string& label) {
    CK_SLOT_ID slots[16];
    CK_ULONG count = 16;
    if (p11.C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) return std::nullopt;
    for (CK_ULONG index = 0; index < count; ++index) {
        CK_TOKEN_INFO info{};
        if (p11.C_GetTokenInfo(slots[index], &info) != CKR_OK) continue;
        const std::string padded(reinterpret_cast<const char*>(info.label), sizeof info.label);
        if (padded.substr(0, padded.find_last_not_of(' ') + 1) == label) return slots[index];
    }
    return std::nullopt;
}

std::optional<Card> openCard(CK_FUNCTION_LIST& p11, const std::string& label) {
    const CK_RV initialized = p11.C_Initialize(nullptr);
    if (initialized != CKR_OK && initialized != CKR_CRYPTOKI_ALREADY_INITIALIZED) return std::nullopt;
    const auto slot = slotLabelled(p11, label);
    Card card;
    if (!slot || p11.C_OpenSession(*slot, CKF_SERIAL_SESSION, nullptr, nullptr, &card.session) != CKR_OK)
        return std::nullopt;
    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &privateKey, sizeof privateKey}};
    CK_ULONG found = 0;
    if (p11.C_FindObjectsInit(card.session, search, 1) != CKR_OK) return std::nullopt;
    p11.C_FindObjects(card.session, &card.key, 1, &found);
    p11.C_FindObjectsFinal(card.session);
    if (found != 1) return std::nullopt;
    return card;
}

CK_RV signOnce(CK_FUNCTION_LIST& p11, const Card& card) {
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    if (const CK_RV rv = p11.C_SignInit(card.session, &mechanism, card.key); rv != CKR_OK) return rv;
    CK_BYTE document[] = "Documento firmado por un proceso hijo.";
    CK_BYTE signature[512];
    CK_ULONG length = sizeof signature;
    return p11.C_Sign(card.session, document, sizeof document - 1, signature, &length);
}

class ModuleForkTest : public testing::Test {
protected:
    // The module reads its settings once per process, so one set of cards serves the whole suite.
    static void SetUpTestSuite() {
        cards_ = std::make_unique<VirtualCards>();
        environment_ = std::make_unique<ScopedEnvironment>();
        for (const auto& [name, value] : cards_->environment()) environment_->set(name, value);
        p11_ = loadModule();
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

}  // namespace
