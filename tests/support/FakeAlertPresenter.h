#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/Alert.h"

// Records every alert it is asked to show and answers the queued button indexes in turn (0 once empty).
class FakeAlertPresenter : public AlertPresenter {
public:
    int present(const Alert& alert) override {
        std::lock_guard lock(mutex_);
        shown_.push_back(alert);
        if (answers_.empty()) return 0;
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    void answerWith(int buttonIndex) {
        std::lock_guard lock(mutex_);
        answers_.push_back(buttonIndex);
    }
    // The alerts shown so far; read it between alerts, when no other thread is showing one.
    const std::vector<Alert>& shown() const { return shown_; }

private:
    std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<Alert> shown_;
};
