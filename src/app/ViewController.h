#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QWidget>

namespace Vantreo {

// One screen: a widget whose interface file is loaded the first time its view is asked for, after which
// viewDidLoad() runs once. Screens are held through shared pointers: by the status item manager, by the
// popover while shown, and by timers and completions that must keep them alive.
class ViewController : public QWidget, public std::enable_shared_from_this<ViewController> {
    Q_OBJECT
public:
    ~ViewController() override;

    // The root view, loaded on first use.
    QWidget* view();
    bool isViewLoaded() const { return viewLoaded_; }
    // The class as the log names it: "Vantreo.MainMenuVC".
    std::string runtimeClassName() const;

    virtual void viewDidAppear() {}
    virtual void viewDidDisappear() {}

protected:
    ViewController();

    // Builds the widgets of the screen's interface file into this widget.
    virtual void loadView() = 0;
    virtual void viewDidLoad() {}

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Return and Enter that no control used click the screen's default button, when it can be clicked.
    // A key that closed a pop-up list stops here, before the popover or the default button takes it.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeKeyboard();
    void watchPopUpLists();

    bool viewLoaded_ = false;
    // The time stamp of the key that closed one of the screen's pop-up lists.
    std::optional<quint64> keyThatClosedList_;
};

}  // namespace Vantreo
