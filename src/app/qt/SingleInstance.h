#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

class QLocalServer;

// One running application per user. The running instance holds a lock file and listens on a local socket
// in a folder that only the user can enter (the runtime folder, else one of our own); a later start hands
// it the addresses it was given and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const std::vector<std::string>& urls)>;
    // A relaunched instance finds this in its environment: the process it replaces, which it waits for.
    static constexpr const char* relaunchedFromVariable = "VANTREO_RELAUNCHED_FROM";

    explicit SingleInstance(std::string name);
    ~SingleInstance() override;

    // Why no folder of ours could be found for the lock and the socket; empty when one was.
    const std::string& folderProblem() const { return folderProblem_; }

    // True when this process is now the running instance. A relaunched instance first waits (a few
    // seconds at most) for the instance it replaces to end.
    bool claim();
    // Hands the addresses to the running instance; true once it has them all.
    bool forward(const std::vector<std::string>& urls) const;
    // Listens for later starts; each one's addresses (none for a start without any) go to the handler on the
    // main thread.
    bool listen(Handler handler);
    // Stops listening and lets a new instance take over.
    void release();

    std::string socketPath() const;

private:
    std::string findDirectory();
    void accept();

    std::string name_;
    std::string folderProblem_;
    std::string directory_;
    int lockDescriptor_ = -1;
    std::unique_ptr<QLocalServer> server_;
    Handler handler_;
};
