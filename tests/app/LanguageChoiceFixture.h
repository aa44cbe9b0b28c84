#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "AppTestEnvironment.h"
#include "platform/UserDefaults.h"

// For screens and services that store the user's choices and may end the process: the application test
// environment, with every terminate request recorded (and refused, so that the test goes on), a check that no
// choice reached the stores, and a fresh start for each case of a table.
class LanguageChoiceFixture : public AppTestEnvironment {
protected:
    // How many programs had been started and exits asked for when the terminate request came.
    using Moment = std::pair<std::size_t, std::size_t>;

    void SetUp() override {
        AppTestEnvironment::SetUp();
        terminateRequests.clear();
        Application::shared().setShouldTerminate([this] {
            terminateRequests.emplace_back(processes->starts.size(), processes->exits.size());
            return TerminateReply::terminateCancel;
        });
    }

    void TearDown() override {
        Application::shared().setShouldTerminate(nullptr);
        AppTestEnvironment::TearDown();
    }

    void startAfresh() {
        TearDown();
        alerts = std::make_shared<FakeAlertPresenter>();
        processes = std::make_shared<RecordingProcessControl>();
        SetUp();
    }

    static bool nothingStored() {
        auto& defaults = UserDefaults::standard();
        for (const char* key : {"AppleLanguages", "UserDefaultLanguage", "personalOptionStatusKey",
                                "professionalKOptionStatusKey"}) {
            if (defaults.contains(key)) return false;
        }
        return true;
    }

    std::vector<Moment> terminateRequests;
};
