#include "DesktopFixture.h"

#include <stdexcept>

namespace {

constexpr const char* kNavigation = "navigateToVC(vc:): ";
constexpr int kDesktopAttempts = 3;

std::unique_ptr<VirtualDesktop>& sharedDesktop() {
    static std::unique_ptr<VirtualDesktop> desktop;
    return desktop;
}

std::string& desktopProblem() {
    static std::string problem;
    return problem;
}

}  // namespace

void DesktopFixture::setUpDesktop(VirtualDesktop::Tray tray) {
    if (const auto missing = VirtualDesktop::missingPrograms(); !missing.empty()) {
        desktopProblem() = "not installed: " + missing;
        return;
    }
    // A display number that another test's server is giving up at the same moment can be lost again right
    // after it answered: a desktop that does not come up is made afresh on another number.
    for (int attempt = 0; attempt < kDesktopAttempts && !sharedDesktop(); ++attempt) {
        try {
            sharedDesktop() = std::make_unique<VirtualDesktop>(tray);
        } catch (const std::runtime_error& error) {
            desktopProblem() = error.what();
        }
    }
}

void DesktopFixture::TearDownTestSuite() { sharedDesktop().reset(); }

VirtualDesktop* DesktopFixture::desktop() { return sharedDesktop().get(); }

void DesktopFixture::SetUp() {
    if (!desktop()) GTEST_SKIP() << "No desktop for the real application: " << desktopProblem();
    if (auto* capture = SyslogCapture::shared()) capture->clear();
}

std::unique_ptr<BackgroundProcess> DesktopFixture::startVantreo(const std::vector<std::string>& arguments) {
    auto environment = sandbox.environment();
    environment.merge(desktop()->environment());
    const auto output = sandbox.folder() / ("vantreo-" + std::to_string(++starts_) + ".log");
    return std::make_unique<BackgroundProcess>(VANTREO_PROGRAM, arguments,
                                               BackgroundProcess::Options{environment, output});
}

// The screens the popover was given, in order, as the diagnostic file names them.
std::vector<std::string> DesktopFixture::screensShown() const {
    std::vector<std::string> screens;
    for (const auto& line : sandbox.diagnosticLinesWith(kNavigation)) {
        screens.push_back(line.substr(line.find(kNavigation) + std::char_traits<char>::length(kNavigation)));
    }
    return screens;
}

bool DesktopFixture::waitForScreen(const std::string& runtimeClassName) const {
    return eventually(
        [&] {
            for (const auto& screen : screensShown()) {
                if (screen == runtimeClassName) return true;
            }
            return false;
        },
        kStartTimeout);
}
