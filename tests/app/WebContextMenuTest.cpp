// The login page's context menu: the page's own navigation and editing actions with the application's
// texts in the language in effect, and nothing else the engine would offer (saving the page, its source).
#include <memory>
#include <string>
#include <vector>

#include <QAction>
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

const QWebEngineContextMenuRequest::EditFlags everything{Flag::CanUndo, Flag::CanRedo, Flag::CanCut, Flag::CanCopy,
                                                          Flag::CanPaste, Flag::CanSelectAll};

std::vector<std::string> texts(const QMenu& menu) {
    std::vector<std::string> shown;
    for (const auto* action : menu.actions()) {
        if (!action->isSeparator()) shown.push_back(action->text().toStdString());
    }
    return shown;
}

class WebContextMenuTest : public testing::Test {
protected:
    void TearDown() override {
        TranslationTables::install("es");
        setLocalizedLookup({});
    }

    QWebEnginePage page;
};

TEST_F(WebContextMenuTest, OffersNavigationAndEditingInTheLanguageInEffect) {
    struct Case {
        const char* code;
        bool editable;
        bool selection;
        std::vector<std::string> expected;
    };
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
        TranslationTables::install(c.code);
        std::unique_ptr<QMenu> menu(WebContextMenu::build(page, c.editable, c.selection, everything, nullptr));
        EXPECT_EQ(texts(*menu), c.expected) << c.code << " editable " << c.editable << " selection " << c.selection;
        for (auto kind : {QWebEnginePage::SavePage, QWebEnginePage::ViewSource, QWebEnginePage::OpenLinkInNewWindow,
                          QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::InspectElement}) {
            EXPECT_FALSE(menu->actions().contains(page.action(kind))) << c.code << ": " << kind;
        }
    }
}

TEST_F(WebContextMenuTest, EditingActionsAreTheEnginesAndEnabledAsItAllows) {
    std::unique_ptr<QMenu> menu(WebContextMenu::build(page, true, false, {Flag::CanCopy, Flag::CanPaste}, nullptr));
    struct Case {
        QWebEnginePage::WebAction kind;
        bool enabled;
    };
    for (const auto& c : {Case{QWebEnginePage::Undo, false}, Case{QWebEnginePage::Redo, false},
                          Case{QWebEnginePage::Cut, false}, Case{QWebEnginePage::Copy, true},
                          Case{QWebEnginePage::Paste, true}, Case{QWebEnginePage::PasteAndMatchStyle, true},
                          Case{QWebEnginePage::SelectAll, false}}) {
        ASSERT_TRUE(menu->actions().contains(page.action(c.kind))) << c.kind;
        EXPECT_EQ(page.action(c.kind)->isEnabled(), c.enabled) << c.kind;
    }
}

TEST_F(WebContextMenuTest, AWebViewOverAWidgetShowsThisMenuInPlaceOfTheEngines) {
    QWebEngineView view;
    EXPECT_EQ(view.contextMenuPolicy(), Qt::DefaultContextMenu);
    QtWebView webView(&view);
    EXPECT_EQ(view.contextMenuPolicy(), Qt::CustomContextMenu);
}

}  // namespace
