#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApplicationSandbox.h"
#include "BackgroundProcess.h"
#include "Eventually.h"
#include "SyslogCapture.h"
#include "VirtualDesktop.h"
#include "X11Windows.h"
#include "support/FakeAuthorityServer.h"

// One desktop for the tests of a program, and for each test a fresh sandbox beside a fake authority
// server. Starts the real `vantreo` there.
class DesktopFixture : public testing::Test {
protected:
    static constexpr auto kStartTimeout = std::chrono::seconds(30);
    static constexpr auto kExitTimeout = std::chrono::seconds(20);

    static void SetUpTestSuite() { setUpDesktop(VirtualDesktop::Tray::xembed); }
    static void TearDownTestSuite();
    // A suite on a desktop with another tray calls this from its own SetUpTestSuite.
    static void setUpDesktop(VirtualDesktop::Tray tray);
    void SetUp() override;

    std::unique_ptr<BackgroundProcess> startVantreo(const std::vector<std::string>& arguments = {});
    bool waitForScreen(const std::string& runtimeClassName) const;
    std::vector<std::string> screensShown() const;
    std::vector<WindowInfo> trayIcons() const { return windows().trayIcons("vantreo"); }
    X11Windows windows() const { return X11Windows(desktop()->display()); }
    static VirtualDesktop* desktop();

    FakeAuthorityServer server;
    ApplicationSandbox sandbox{server.baseUrl(), server.caFile(), TOKEN_MODULE_PATH};

private:
    int starts_ = 0;
};
