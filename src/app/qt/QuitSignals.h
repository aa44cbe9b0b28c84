#pragma once

#include <functional>

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (the session's logout, a service manager's stop, `kill`, Control-C) into
// the application's own quit, run from the main loop. The handler only writes a byte to a pipe, which is all
// a signal handler may safely do; the loop reads it and quits. One instance, for the life of the loop.
class QuitSignals : public QObject {
public:
    explicit QuitSignals(std::function<void()> quit);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void received();

    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
};
