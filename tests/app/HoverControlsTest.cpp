// The three hover controls, driven by mouse events delivered through their window as the window system
// delivers them, so Qt's own enter/leave and cursor handling runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

#include "ButtonWithHover.h"
#include "PopUpButtonWithHover.h"
#include "SwitchWithHover.h"

using namespace Vantreo;

namespace {

// The event goes to the QWindow, not the widget, so Qt's own dispatch works out enter, leave and
// cursor changes. Only a press carries the button in the held-buttons state; a move or a release
// carries none, as after a real release.
void sendMouse(QWidget& window, QEvent::Type type, QPoint position, Qt::MouseButton button = Qt::NoButton) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, QPointF(position), QPointF(window.mapToGlobal(position)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window.windowHandle(), &event);
}

void moveMouse(QWidget& window, QPoint position) { sendMouse(window, QEvent::MouseMove, position); }

// Moving first makes the control hovered before the press. mapTo turns the control's centre into
// window coordinates: with geometry (40, 30, 100, 30), rect().center() is (49, 14) and the click
// lands at (89, 44).
void click(QWidget& control) {
    QWidget& window = *control.window();
    const QPoint centre = control.mapTo(&window, control.rect().center());
    moveMouse(window, centre);
    sendMouse(window, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonRelease, centre, Qt::LeftButton);
}

// Reads the cursor set on the native window, which is what the window system shows, rather than
// any widget's own cursor property.
Qt::CursorShape shownCursor(QWidget& window) { return window.windowHandle()->cursor().shape(); }

// Counts the enter and leave events that reach a widget itself.
class CrossingCounter : public QObject {
public:
    explicit CrossingCounter(QWidget* watched) : m_watched(watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // Only events addressed to the watched widget count; returning false lets every event
        // carry on to it.
        if (object == m_watched && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) ++count;
        return false;
    }

private:
    QWidget* m_watched;
};

// A shown top-level window of 200 by 100 has the windowHandle that sendMouse needs; deleting it
// also deletes the controls parented to it.
struct Window {
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    Window() {
        widget->resize(200, 100);
        widget->show();
    }
};

// Inside the window but clear of the control, which spans x 40 to 139 and y 30 to 59.
constexpr QPoint outside(5, 5);

template <typename Control>
class HoverControl : public testing::Test {
protected:
    // The window owns the control. Starting the mouse outside gives every test a known state, so
    // its first move inside is an entry.
    HoverControl() {
        control = new Control(window.widget.get());
        control->setGeometry(40, 30, 100, 30);
        control->show();
        moveMouse(*window.widget, outside);
    }
    // The control is a direct child of the window, so its geometry centre is already in window
    // coordinates: (89, 44).
    QPoint inside() const { return control->geometry().center(); }

    Window window;
    Control* control = nullptr;
};

using Controls = testing::Types<SwitchWithHover, PopUpButtonWithHover, ButtonWithHover>;
TYPED_TEST_SUITE(HoverControl, Controls);

TYPED_TEST(HoverControl, ShowsThePointingHandInsideAndTheArrowOutside) {
    QWidget& window = *this->window.widget;
    EXPECT_EQ(shownCursor(window), Qt::ArrowCursor);

    // The control's own cursor and the window's shown cursor are checked apart, since either could
    // change without the other.
    moveMouse(window, this->inside());
    EXPECT_EQ(this->control->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(shownCursor(window), Qt::PointingHandCursor);

    moveMouse(window, outside);
    EXPECT_EQ(this->control->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(shownCursor(window), Qt::ArrowCursor);

    // Entering again after leaving must switch the cursor back, not only the first time.
    moveMouse(window, this->inside());
    EXPECT_EQ(shownCursor(window), Qt::PointingHandCursor);
}

TYPED_TEST(HoverControl, EnterAndLeaveStopAtTheControl) {
    QWidget& window = *this->window.widget;
    CrossingCounter parentCrossings(&window);

    // The window already holds the mouse, so any Enter or Leave it receives here could only come
    // from crossings of the control.
    moveMouse(window, this->inside());
    moveMouse(window, outside);
    EXPECT_EQ(parentCrossings.count, 0);

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(this->control->mapToGlobal(QPoint(1, 1))));
    // The event starts ignored; finding it accepted afterwards shows the control took it, so it
    // does not pass up to the window, whose count stays at zero.
    enter.ignore();
    QCoreApplication::sendEvent(this->control, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QEvent leave(QEvent::Leave);
    leave.ignore();
    QCoreApplication::sendEvent(this->control, &leave);
    EXPECT_TRUE(leave.isAccepted());
    EXPECT_EQ(parentCrossings.count, 0);
}

TYPED_TEST(HoverControl, KeepsWorkingAfterMovingBetweenWindows) {
    Window other;
    // The control ends in the other window after being moved back and forth; each setParent hides
    // it, so it is shown again every time.
    for (QWidget* target : {other.widget.get(), this->window.widget.get(), other.widget.get()}) {
        this->control->setParent(target);
        this->control->setGeometry(40, 30, 100, 30);
        this->control->show();
    }
    QWidget& window = *other.widget;

    moveMouse(window, outside);
    moveMouse(window, this->inside());
    EXPECT_EQ(shownCursor(window), Qt::PointingHandCursor);
    moveMouse(window, outside);
    EXPECT_EQ(shownCursor(window), Qt::ArrowCursor);
}

TEST(ButtonWithHover, ClicksAsAButton) {
    Window window;
    auto* button = new ButtonWithHover(QStringLiteral("Aceptar"), window.widget.get());
    button->setGeometry(40, 30, 100, 30);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });

    click(*button);

    EXPECT_EQ(clicks, 1);
}

TEST(SwitchWithHover, TogglesOnEachClick) {
    Window window;
    auto* control = new SwitchWithHover(window.widget.get());
    // Smaller than the other controls, but click() aims at the centre, so each click still lands
    // on it.
    control->setGeometry(40, 30, 38, 22);
    control->show();
    std::vector<bool> toggled;
    QObject::connect(control, &QAbstractButton::toggled, [&toggled](bool on) { toggled.push_back(on); });

    click(*control);
    EXPECT_TRUE(control->isOn());
    click(*control);
    EXPECT_FALSE(control->isOn());

    // toggled fires once per click with the new state, in order.
    EXPECT_EQ(toggled, (std::vector<bool>{true, false}));
}

class PopUpButtonWithHoverTest : public testing::Test {
protected:
    PopUpButtonWithHoverTest() {
        // The second argument is each item's data, which serves as its tag.
        popUp.addItem(QStringLiteral("Castellano"), 0);
        popUp.addItem(QStringLiteral("Euskera"), 1);
    }
    PopUpButtonWithHover popUp;
};

TEST_F(PopUpButtonWithHoverTest, SelectsItemsByTag) {
    // Adding the first item makes it current, so its tag 0 is selected before any choice is made.
    EXPECT_EQ(popUp.selectedTag(), 0);
    EXPECT_TRUE(popUp.selectItemWithTag(1));
    EXPECT_EQ(popUp.currentIndex(), 1);
    EXPECT_EQ(popUp.selectedTag(), 1);
}

TEST_F(PopUpButtonWithHoverTest, AnUnknownTagLeavesTheChoiceAlone) {
    popUp.setCurrentIndex(1);
    EXPECT_FALSE(popUp.selectItemWithTag(7));
    EXPECT_EQ(popUp.currentIndex(), 1);
}

TEST_F(PopUpButtonWithHoverTest, NoChoiceHasNoTag) {
    PopUpButtonWithHover empty;
    // With no items there is no current choice, and selectedTag reports -1.
    EXPECT_EQ(empty.selectedTag(), -1);
}

TEST_F(PopUpButtonWithHoverTest, ChoosingWithTheKeyboardWorksAsInAComboBox) {
    std::vector<int> activated;
    QObject::connect(&popUp, &QComboBox::activated, [&activated](int index) { activated.push_back(index); });
    // Down on the closed pop-up moves to the next item and emits activated with its index, as a
    // plain QComboBox does.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(&popUp, &down);
    EXPECT_EQ(popUp.selectedTag(), 1);
    EXPECT_EQ(activated, std::vector<int>{1});
}

}  // namespace
