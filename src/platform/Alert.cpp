/*
 * Holds one presenter for the whole process behind a mutex; runModal shows the alert through a
 * copy taken under the lock, or answers noButton when none is set.
 */
#include "platform/Alert.h"

#include <mutex>

namespace {

struct PresenterSlot {
    std::mutex mutex;
    std::shared_ptr<AlertPresenter> presenter;
};

PresenterSlot& slot() {
    // Never destroyed: other threads may still use it while the process exits.
    static PresenterSlot& instance = *new PresenterSlot;
    return instance;
}

}  // namespace

int Alert::runModal() const {
    // The copy keeps the presenter alive through present() even if setPresenter replaces it
    // meanwhile.
    const auto shown = presenter();
    return shown ? shown->present(*this) : noButton;
}

void Alert::setPresenter(std::shared_ptr<AlertPresenter> presenter) {
    std::lock_guard lock(slot().mutex);
    slot().presenter = std::move(presenter);
}

std::shared_ptr<AlertPresenter> Alert::presenter() {
    std::lock_guard lock(slot().mutex);
    return slot().presenter;
}
