#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the application asks of the operating system to end itself or start a program. The real one ends
// the process and starts programs detached; tests install a recording one so that an exit path can run
// inside the test program.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // Does not return in the real process.
    virtual void exit(int status) = 0;
    // Starts the program detached from this process; false when it could not be started.
    virtual bool startDetached(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// The delegate's answer to a terminate request.
enum class TerminateReply { terminateCancel = 0, terminateNow = 1 };

// The running application: its terminate request, the end of the process and the start of other programs.
class Application {
public:
    using ShouldTerminate = std::function<TerminateReply()>;

    static Application& shared();

    // Steps that must come before the Qt application object exists (the web engine's URL scheme of the
    // OAuth redirect, shared graphics contexts).
    static void prepare();
    // Tests run as root, where the web engine's sandbox refuses to start; the shipped program never does this.
    static void prepareEnvironmentForTests();
    // The folder of the application's own data (web profile, local store): $XDG_DATA_HOME/<bundle identifier>.
    static std::string dataDirectory();

    void setShouldTerminate(ShouldTerminate handler);
    // Asks the delegate; when it answers terminate now, the process ends with status 0 and this does not return.
    void terminate();
    void exit(int status);
    bool startDetached(const std::string& program, const std::vector<std::string>& arguments);

    void setProcessControl(std::shared_ptr<ProcessControl> control);
    // Runs before the process ends through exit() or terminate(), so that the single-instance socket is
    // released before a relaunched instance looks for it.
    void setBeforeExit(std::function<void()> hook);

private:
    Application();

    ShouldTerminate shouldTerminate_;
    std::shared_ptr<ProcessControl> control_;
    std::function<void()> beforeExit_;
};
