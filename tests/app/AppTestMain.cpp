// The screens need a Qt application that exists before any widget and outlives every test.
#include <mutex>
#include <set>
#include <string>

#include <QApplication>

#include <gtest/gtest.h>

#include "identity/Localized.h"
#include "qt/Application.h"
#include "qt/TranslationTables.h"

namespace {

// The screens run in Spanish, the language their tests read; every text they look up on the way is kept,
// and once the tests have run each is looked up in the Basque table, which must hold them all.
struct LookedUpTexts {
    std::mutex mutex;
    std::set<std::string> keys;
} lookedUp;

// A test may put in a lookup of its own: each test starts again with the one that keeps the texts.
class KeepLookedUpTexts : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        setLocalizedLookup([](const std::string& key) {
            std::lock_guard lock(lookedUp.mutex);
            lookedUp.keys.insert(key);
            return key;
        });
    }
};

class BasqueTableHoldsLookedUpTexts : public testing::Environment {
    void TearDown() override {
        TranslationTables::install("eu");
        std::lock_guard lock(lookedUp.mutex);
        for (const auto& key : lookedUp.keys) TranslationTables::translate(key);
        for (const auto& key : TranslationTables::misses()) {
            ADD_FAILURE() << "No Basque translation of \"" << key << "\"";
        }
        setLocalizedLookup({});
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application::prepareEnvironmentForTests();
    Application::prepare();
    QApplication qtApplication(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new KeepLookedUpTexts);
    testing::AddGlobalTestEnvironment(new BasqueTableHoldsLookedUpTexts);
    return RUN_ALL_TESTS();
}
