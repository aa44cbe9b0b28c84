#include "platform/NotificationCenter.h"

#include <utility>
#include <vector>

#include "platform/RunLoop.h"

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: other threads may still use it while the process exits.
    static NotificationCenter& instance = *new NotificationCenter;
    return instance;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard lock(mutex_);
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, Registration{name, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void NotificationCenter::post(const std::string& name) {
    RunLoop::main().post([this, name] { deliver(name); });
}

// Observers are called outside the lock, so that they may add or remove observers and post.
void NotificationCenter::deliver(const std::string& name) {
    std::vector<Observer> called;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [token, registration] : observers_)
            if (registration.name == name) called.push_back(registration.observer);
    }
    for (const auto& observer : called) observer(name);
}
