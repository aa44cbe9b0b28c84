#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

class QLocalServer;

// One running application per user. The running instance holds a lock file and listens on a local socket
// in the user's runtime folder; a later start hands it the addresses it was given and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const std::vector<std::string>& urls)>;
    // A relaunched instance finds this in its environment: the process it replaces, which it waits for.
    static constexpr const char* relaunchedFromVariable = "VANTREO_RELAUNCHED_FROM";

    explicit SingleInstance(std::string name);
    ~SingleInstance() override;

    // True when this process is now the running instance. A relaunched instance first waits (a few
    // seconds at most) for the instance it replaces to end.
    bool claim();
    // Hands the addresses to the running instance; true once it has them all.
    bool forward(const std::vector<std::string>& urls) const;
    // Listens for later starts; each one's addresses go to the handler on the main thread.
    bool listen(Handler handler);
    // Stops listening and lets a new instance take over.
    void release();

    std::string socketPath() const;

private:
    std::string directory() const;
    void accept();

    std::string name_;
    int lockDescriptor_ = -1;
    std::unique_ptr<QLocalServer> server_;
    Handler handler_;
};
