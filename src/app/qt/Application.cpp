#include "qt/Application.h"

#include <cstdlib>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QWebEngineUrlScheme>

#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "qt/SingleInstance.h"

namespace {

constexpr const char* kWebAccessibility = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";

class SystemProcessControl : public ProcessControl {
public:
    void exit(int status) override {
        // A download's or a keep-alive's completion still running on the network session's thread would
        // otherwise go on while exit() tears down the screens' objects that it may reach. Lines queued for the
        // logging framework are drained by its exit handler.
        HttpSession::shared().close();
        std::exit(status);
    }
    bool startDetached(const std::string& program, const std::vector<std::string>& arguments) override {
        QStringList list;
        for (const auto& argument : arguments) list << QString::fromStdString(argument);
        QProcess process;
        process.setProgram(QString::fromStdString(program));
        process.setArguments(list);
        // What we start may be our own relaunch, which must wait for this instance to end rather than
        // take it for a running one.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(SingleInstance::relaunchedFromVariable, QString::number(QCoreApplication::applicationPid()));
        process.setProcessEnvironment(environment);
        return process.startDetached();
    }
};

}  // namespace

Application& Application::shared() {
    static Application instance;
    return instance;
}

Application::Application() : control_(std::make_shared<SystemProcessControl>()) {}

void Application::prepare() {
    // Without the scheme registered before the Qt application exists, the web engine drops the server's
    // redirect to our own address without telling anyone.
    QWebEngineUrlScheme scheme("vantreo");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The screens give their own palette to everything in them; a style sheet would otherwise cut a widget
    // off from it and hand it the desktop's colours, light text on a dark palette on the sheet's white fields.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
    // On Linux the web engine hands a page's contents to screen readers only when asked to. Asked, it builds
    // them only while assistive technology is active (the accessibility bus's IsEnabled or
    // ScreenReaderEnabled), so a desktop without one pays nothing. A value the user set stays.
    if (!qEnvironmentVariableIsSet(kWebAccessibility)) qputenv(kWebAccessibility, "1");
}

void Application::prepareEnvironmentForTests() {
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

std::string Application::dataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "/tmp") + "/.local/share";
    }
    const auto identifier = Bundle::main().string("CFBundleIdentifier").value_or("com.kalvor.vantreo");
    return base + "/" + identifier;
}

void Application::setShouldTerminate(ShouldTerminate handler) { shouldTerminate_ = std::move(handler); }

void Application::terminate() {
    if (shouldTerminate_ && shouldTerminate_() == TerminateReply::terminateCancel) return;
    exit(0);
}

void Application::exit(int status) {
    if (beforeExit_) beforeExit_();
    control_->exit(status);
}

bool Application::startDetached(const std::string& program, const std::vector<std::string>& arguments) {
    return control_->startDetached(program, arguments);
}

void Application::setProcessControl(std::shared_ptr<ProcessControl> control) {
    control_ = control ? std::move(control) : std::make_shared<SystemProcessControl>();
}

void Application::setBeforeExit(std::function<void()> hook) { beforeExit_ = std::move(hook); }
