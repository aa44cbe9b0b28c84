#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// In-process notifications by name. Observers run on the main queue, after the post has returned; a
// centre outlives what it has posted (the default one lives for the whole process).
class NotificationCenter {
public:
    using Observer = std::function<void(const std::string& name)>;
    using ObserverToken = std::uint64_t;

    static NotificationCenter& defaultCenter();

    ObserverToken addObserver(const std::string& name, Observer observer);
    void removeObserver(ObserverToken token);
    // Every observer of the name registered when the main queue delivers it is called once.
    void post(const std::string& name);

private:
    struct Registration {
        std::string name;
        Observer observer;
    };

    void deliver(const std::string& name);

    std::mutex mutex_;
    ObserverToken nextToken_ = 1;
    std::map<ObserverToken, Registration> observers_;
};
