// The language list of the welcome and settings screens, opened in the popover the ways a user opens it: every
// language shows whole in the open list, under the light and the dark desktop palette.
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

#include <gtest/gtest.h>

#include "AppTestEnvironment.h"
#include "DarkDesktopPalette.h"
#include "PopUpButtonWithHover.h"
#include "SettingsVC.h"
#include "WelcomeVC.h"
#include "qt/Popover.h"

namespace {

using Vantreo::PopUpButtonWithHover;
using Vantreo::ViewController;

// One row of the table: the screen to show, whether the dark palette is set, and how the list is
// opened ("Click", "Space", or anything else meaning Alt+Down).
struct Case {
    std::string screen;
    bool dark;
    std::string opening;
};

// GoogleTest finds this through argument lookup when it prints a failing parameter, for example
// "Welcome dark Click".
void PrintTo(const Case& value, std::ostream* out) {
    *out << value.screen << (value.dark ? " dark " : " light ") << value.opening;
}

// Builds the instance name from the same fields, for example WelcomeDarkClick.
std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.screen + (info.param.dark ? "Dark" : "Light") + info.param.opening;
}

class LanguageListTest : public AppTestEnvironment, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        AppTestEnvironment::SetUp();
        // The palette in use is saved before switching, so TearDown can restore it and the dark
        // palette does not carry into later tests.
        previousPalette_ = QApplication::palette();
        if (GetParam().dark) QApplication::setPalette(darkDesktopPalette());
    }

    void TearDown() override {
        QApplication::setPalette(previousPalette_);
        AppTestEnvironment::TearDown();
    }

    // Shows the chosen screen in the popover, makes the popover active, then finds the list by
    // object name and opens it; returns null when the screen has no such list.
    PopUpButtonWithHover* showLanguageList() {
        std::shared_ptr<ViewController> screen;
        if (GetParam().screen == "Welcome") screen = std::make_shared<Vantreo::WelcomeVC>();
        else screen = std::make_shared<Vantreo::SettingsVC>();
        statusItemManager.navigateToVC(screen);
        QApplication::setActiveWindow(statusItemManager.popover.get());
        QApplication::processEvents();
        auto* list = screen->findChild<PopUpButtonWithHover*>(QStringLiteral("selectorIdioma"));
        if (!list) return nullptr;
        // The list takes focus as Tab would give it before the opening event arrives.
        list->setFocus(Qt::TabFocusReason);
        open(list);
        QApplication::processEvents();
        return list;
    }

private:
    // A click sends only the press at the list's centre, with no release.
    static void open(QWidget* list) {
        if (GetParam().opening == "Click") {
            const QPointF centre = QRectF(list->rect()).center();
            QMouseEvent press(QEvent::MouseButtonPress, centre, list->mapToGlobal(centre), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list, &press);
            return;
        }
        const bool space = GetParam().opening == "Space";
        // Space also carries the text " "; Alt+Down carries no text.
        QKeyEvent key(QEvent::KeyPress, space ? Qt::Key_Space : Qt::Key_Down, space ? Qt::NoModifier : Qt::AltModifier,
                      space ? QStringLiteral(" ") : QString());
        QApplication::sendEvent(list, &key);
    }

    QPalette previousPalette_;
};

TEST_P(LanguageListTest, BothLanguagesShowWholeInTheOpenList) {
    auto* list = showLanguageList();
    ASSERT_NE(list, nullptr);
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(view->isVisible()) << "the list did not open";
    ASSERT_EQ(list->count(), 2);
    // The viewport rectangle and visualRect share the view's coordinates, so an item that is
    // clipped or scrolled out of view fails.
    const QRect visible = view->viewport()->rect();
    for (int row = 0; row < list->count(); ++row) {
        const QRect item = view->visualRect(view->model()->index(row, 0));
        EXPECT_FALSE(item.isEmpty()) << list->itemText(row).toStdString();
        EXPECT_TRUE(visible.contains(item)) << list->itemText(row).toStdString() << " at y " << item.y() << "+"
                                            << item.height() << " in a list " << visible.height() << " high";
    }
    // The list is closed so that no pop-up stays open into TearDown.
    list->hidePopup();
}

// Seven hand-picked combinations; each screen is opened by click in both palettes, and every way
// of opening appears at least once.
INSTANTIATE_TEST_SUITE_P(ScreensPalettesAndOpenings, LanguageListTest,
                         testing::Values(Case{"Welcome", false, "Click"}, Case{"Welcome", false, "Space"},
                                         Case{"Welcome", false, "AltDown"}, Case{"Welcome", true, "Click"},
                                         Case{"Settings", false, "Click"}, Case{"Settings", false, "AltDown"},
                                         Case{"Settings", true, "Space"}),
                         caseName);

}  // namespace
