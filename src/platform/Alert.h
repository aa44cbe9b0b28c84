#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/AlertPresenter.h"

// A modal alert: a message, an informative text and buttons in the order they were added.
class Alert {
public:
    enum class Style { warning, informational, critical };

    // Answered by runModal() when no presenter has been set: nothing was shown, no button was chosen.
    static constexpr int noButton = -1;

    Style alertStyle = Style::warning;
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;

    void addButton(std::string title) { buttons.push_back(std::move(title)); }
    // Waits for the user's choice; answers the chosen button's index, or noButton.
    int runModal() const;

    static void setPresenter(std::shared_ptr<AlertPresenter> presenter);
    static std::shared_ptr<AlertPresenter> presenter();
};
