// The popover on real widgets: a window that screen readers see, which still closes as a pop-up does.
#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

#include "qt/Popover.h"

namespace {

// Window activation reaches the widgets through the platform's event queue.
template <typename Condition>
bool afterEvents(Condition condition) {
    // At most 100 rounds of event processing; the condition is checked once more afterwards, so
    // the result is true if it was met at any point within those rounds.
    for (int round = 0; round < 100 && !condition(); ++round) QCoreApplication::processEvents();
    return condition();
}

class PopoverTest : public testing::Test {
protected:
    void SetUp() override {
        popover.setBehavior(Popover::Behavior::transient);
        popover.setContentViewController(content);
        popover.show(QRect(), Qt::BottomEdge);
        // Every test starts from a shown, active transient popover; if activation never arrives,
        // SetUp fails instead of the test.
        ASSERT_TRUE(afterEvents([this] { return QApplication::activeWindow() == &popover; }));
    }

    bool listedByScreenReaders() const {
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
        // Only the application's direct accessible children are searched, matched by the object
        // each one wraps.
        for (int index = 0; index < application->childCount(); ++index) {
            if (application->child(index)->object() == &popover) return true;
        }
        return false;
    }

    std::shared_ptr<QWidget> content = std::make_shared<QPushButton>("Ajustes");
    Popover popover;
};

TEST_F(PopoverTest, ScreenReadersSeeTheOpenPopoverAndItsControls) {
    // The window is not of Qt::Popup type, yet the tests below show it still closes on Escape and
    // on losing activation.
    EXPECT_NE(popover.windowHandle()->type(), Qt::Popup);
    ASSERT_TRUE(listedByScreenReaders());
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(&popover);
    ASSERT_EQ(panel->childCount(), 1);
    EXPECT_EQ(panel->child(0)->text(QAccessible::Name).toStdString(), "Ajustes");
}

TEST_F(PopoverTest, EscapeClosesATransientPopoverOnly) {
    // applicationDefined runs first because it must survive Escape; the same popover then switches
    // to transient and is shown again before its Escape.
    for (const auto behavior : {Popover::Behavior::applicationDefined, Popover::Behavior::transient}) {
        popover.setBehavior(behavior);
        popover.show(QRect(), Qt::BottomEdge);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The key goes to the content button, not the popover, so closing must work from the
        // focused content.
        QCoreApplication::sendEvent(content.get(), &escape);
        EXPECT_EQ(popover.isShown(), behavior == Popover::Behavior::applicationDefined) << static_cast<int>(behavior);
    }
}

TEST_F(PopoverTest, TurningToAnotherWindowClosesIt) {
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    EXPECT_TRUE(afterEvents([this] { return !popover.isShown(); }));
    EXPECT_EQ(QApplication::activeWindow(), &elsewhere);
    EXPECT_EQ(popover.contentViewController(), content) << "the screen stays for the next time";
}

TEST_F(PopoverTest, AnAlertOverThePopoverLeavesItOpen) {
    QMessageBox alert;
    // An application-modal box takes activation the way the other window does in the test above,
    // but here the popover must stay shown.
    alert.setWindowModality(Qt::ApplicationModal);
    alert.show();
    alert.activateWindow();
    ASSERT_TRUE(afterEvents([&alert] { return QApplication::activeWindow() == &alert; }));
    EXPECT_TRUE(popover.isShown());
}

}  // namespace
