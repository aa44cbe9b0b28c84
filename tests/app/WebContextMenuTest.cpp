// The login page's context menu: the page's own navigation and editing actions with the application's
// texts in the language in effect, and nothing else the engine would offer (saving the page, its source).
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QMenu>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "identity/Localized.h"
#include "qt/QtWebView.h"
#include "qt/TranslationTables.h"
#include "qt/WebContextMenu.h"

namespace {

using Flag = QWebEngineContextMenuRequest::EditFlag;

// The undo, redo, cut, copy, paste and select-all flags together, so that in the first test each
// case's menu depends only on its editable and selection arguments and not on what the engine
// permits.
const QWebEngineContextMenuRequest::EditFlags everything{Flag::CanUndo, Flag::CanRedo, Flag::CanCut, Flag::CanCopy,
                                                          Flag::CanPaste, Flag::CanSelectAll};

// Keeps the labels in menu order and skips separators, so expectations list texts alone and say
// nothing about how the items are grouped.
std::vector<std::string> texts(const QMenu& menu) {
    std::vector<std::string> shown;
    for (const auto* action : menu.actions()) {
        if (!action->isSeparator()) shown.push_back(action->text().toStdString());
    }
    return shown;
}

class WebContextMenuTest : public testing::Test {
protected:
    // Puts the "es" tables back and resets the localized lookup to an empty one, so whichever
    // language a case left installed does not carry into the next test.
    void TearDown() override {
        TranslationTables::install("es");
        setLocalizedLookup({});
    }

    // The menu is checked against this page's own action objects by pointer, so every menu in a
    // test must be built on this same page.
    QWebEnginePage page;
};

TEST_F(WebContextMenuTest, OffersNavigationAndEditingInTheLanguageInEffect) {
    struct Case {
        const char* code;
        bool editable;
        bool selection;
        std::vector<std::string> expected;
    };
    // An editable field without a selection gets navigation plus every editing action, including
    // paste-and-match-style. A read-only field with a selection gets navigation plus copy. A
    // read-only field without one gets navigation alone.
    const Case cases[] = {
        {"es", true, false, {"Atrás", "Adelante", "Recargar", "Deshacer", "Rehacer", "Cortar", "Copiar", "Pegar",
                             "Pegar y adaptar el estilo", "Seleccionar todo"}},
        {"eu", true, false, {"Atzera", "Aurrera", "Birkargatu", "Desegin", "Berregin", "Ebaki", "Kopiatu", "Itsatsi",
                             "Itsatsi eta egokitu estiloa", "Hautatu dena"}},
        {"es", false, true, {"Atrás", "Adelante", "Recargar", "Copiar"}},
        {"eu", false, true, {"Atzera", "Aurrera", "Birkargatu", "Kopiatu"}},
        {"eu", false, false, {"Atzera", "Aurrera", "Birkargatu"}},
    };
    for (const auto& c : cases) {
        // The tables are installed before each build, because the labels come from the language in
        // effect when the menu is made.
        TranslationTables::install(c.code);
        // The menu is owned here through the unique_ptr and deleted at the end of each case.
        std::unique_ptr<QMenu> menu(WebContextMenu::build(page, c.editable, c.selection, everything, nullptr));
        EXPECT_EQ(texts(*menu), c.expected) << c.code << " editable " << c.editable << " selection " << c.selection;
        // Each of these page actions must be absent. The check compares by identity against the
        // page's own action objects, not by label.
        for (auto kind : {QWebEnginePage::SavePage, QWebEnginePage::ViewSource, QWebEnginePage::OpenLinkInNewWindow,
                          QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::InspectElement}) {
            EXPECT_FALSE(menu->actions().contains(page.action(kind))) << c.code << ": " << kind;
        }
    }
}

TEST_F(WebContextMenuTest, EditingActionsAreTheEnginesAndEnabledAsItAllows) {
    // Only copy and paste are allowed, yet every editing action is expected in the menu.
    // Paste-and-match-style follows paste and is enabled, while undo, redo, cut and select-all
    // stay disabled.
    std::unique_ptr<QMenu> menu(WebContextMenu::build(page, true, false, {Flag::CanCopy, Flag::CanPaste}, nullptr));
    struct Case {
        QWebEnginePage::WebAction kind;
        bool enabled;
    };
    for (const auto& c : {Case{QWebEnginePage::Undo, false}, Case{QWebEnginePage::Redo, false},
                          Case{QWebEnginePage::Cut, false}, Case{QWebEnginePage::Copy, true},
                          Case{QWebEnginePage::Paste, true}, Case{QWebEnginePage::PasteAndMatchStyle, true},
                          Case{QWebEnginePage::SelectAll, false}}) {
        // This stops the test when the action is not the page's own object, because the enabled
        // check below reads the page's action and would otherwise test something not in the menu.
        ASSERT_TRUE(menu->actions().contains(page.action(c.kind))) << c.kind;
        EXPECT_EQ(page.action(c.kind)->isEnabled(), c.enabled) << c.kind;
    }
}

// Runs the events until the condition holds, for half a minute at most: a page loads, and answers a click,
// on the engine's own threads.
template <typename Condition>
bool afterEvents(Condition condition) {
    // At most 6000 rounds with a 5 ms sleep each gives at least 30 s. Processing events lets
    // queued signals such as loadFinished reach this thread.
    for (int round = 0; round < 6000 && !condition(); ++round) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The condition is checked once more, so one that came true during the last round still
    // counts.
    return condition();
}

TEST_F(WebContextMenuTest, ARightClickInAFieldOfTheLoginPageShowsThisMenu) {
    // Installed before the view exists, so the menu the engine's click produces is expected in
    // this language.
    TranslationTables::install("eu");
    QWebEngineView view;
    view.resize(320, 200);
    QtWebView webView(&view);
    bool loaded = false;
    // The flag is set only on a successful load, so a failed load keeps the wait going until it
    // times out and the assert fails.
    QObject::connect(&view, &QWebEngineView::loadFinished, [&loaded](bool ok) { loaded = ok; });
    // The field fills the whole view, so the click point (40, 40) is sure to land inside it.
    view.setHtml("<input style='position:fixed;left:0;top:0;width:100%;height:100%'>");
    view.show();
    // The engine's drawing surface, the focus proxy, can appear after loadFinished, and the click
    // must be sent to it, so the test waits for both.
    ASSERT_TRUE(afterEvents([&] { return loaded && view.focusProxy(); }));

    QWidget* surface = view.focusProxy();
    // The press carries RightButton in its buttons state and the release carries none, as a real
    // right click does.
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, QPointF(40, 40), surface->mapToGlobal(QPointF(40, 40)), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &click);
    }
    // The menu comes up as the active popup only after the engine has handled the click on its own
    // threads.
    ASSERT_TRUE(afterEvents([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_EQ(texts(*menu), (std::vector<std::string>{"Atzera", "Aurrera", "Birkargatu", "Desegin", "Berregin", "Ebaki",
                                                      "Kopiatu", "Itsatsi", "Itsatsi eta egokitu estiloa",
                                                      "Hautatu dena"}));
    // Closing the menu keeps the popup from outliving the view at the end of the scope.
    menu->close();
}

}  // namespace
