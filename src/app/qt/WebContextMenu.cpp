/*
 * Builds the web view's context menu from the page's own actions, relabelled with localized texts.
 * attach builds a new menu for each request and deletes it when it closes. build always offers
 * back, forward and reload, then either the editing actions, enabled by the request's edit flags,
 * or a lone Copy over selected text. The actions belong to the page, so the texts and enabled
 * states set here stay on them.
 */
#include "qt/WebContextMenu.h"

#include <string>

#include <QAction>
#include <QMenu>
#include <QWebEngineView>

#include "identity/Localized.h"

namespace {

using Flag = QWebEngineContextMenuRequest::EditFlag;

// The action is the page's own, so it keeps this text after the menu is gone.
void add(QMenu& menu, QWebEnginePage& page, QWebEnginePage::WebAction kind, const std::string& text) {
    QAction* action = page.action(kind);
    action->setText(QString::fromStdString(text));
    menu.addAction(action);
}

void addEditing(QMenu& menu, QWebEnginePage& page, QWebEngineContextMenuRequest::EditFlags allowed) {
    struct Item {
        QWebEnginePage::WebAction kind;
        Flag flag;
        std::string text;
    };
    // Paste and PasteAndMatchStyle both follow CanPaste.
    const Item items[] = {
        {QWebEnginePage::Undo, Flag::CanUndo, localized("Deshacer")},
        {QWebEnginePage::Redo, Flag::CanRedo, localized("Rehacer")},
        {QWebEnginePage::Cut, Flag::CanCut, localized("Cortar")},
        {QWebEnginePage::Copy, Flag::CanCopy, localized("Copiar")},
        {QWebEnginePage::Paste, Flag::CanPaste, localized("Pegar")},
        {QWebEnginePage::PasteAndMatchStyle, Flag::CanPaste, localized("Pegar y adaptar el estilo")},
        {QWebEnginePage::SelectAll, Flag::CanSelectAll, localized("Seleccionar todo")},
    };
    for (const auto& item : items) {
        // The separator sets undo and redo apart from the clipboard actions.
        if (item.kind == QWebEnginePage::Cut) menu.addSeparator();
        add(menu, page, item.kind, item.text);
        // Set on each build, since the shared action keeps whatever state the previous menu left.
        page.action(item.kind)->setEnabled(allowed.testFlag(item.flag));
    }
}

}  // namespace

void WebContextMenu::attach(QWebEngineView* view) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [view](const QPoint& position) {
        const auto* request = view->lastContextMenuRequest();
        // Without a request from the engine there is nothing to build from, so no menu shows.
        if (!request) return;
        QMenu* menu = build(*view->page(), request->isContentEditable(), !request->selectedText().isEmpty(),
                            request->editFlags(), view);
        // Each right-click makes a new menu under the view; deletion on close keeps them from
        // piling up.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(view->mapToGlobal(position));
    });
}

QMenu* WebContextMenu::build(QWebEnginePage& page, bool editable, bool hasSelection,
                             QWebEngineContextMenuRequest::EditFlags allowed, QWidget* parent) {
    auto* menu = new QMenu(parent);
    add(*menu, page, QWebEnginePage::Back, localized("Atrás"));
    add(*menu, page, QWebEnginePage::Forward, localized("Adelante"));
    add(*menu, page, QWebEnginePage::Reload, localized("Recargar"));
    if (editable) {
        menu->addSeparator();
        addEditing(*menu, page, allowed);
    } else if (hasSelection) {
        menu->addSeparator();
        add(*menu, page, QWebEnginePage::Copy, localized("Copiar"));
        // Forced on, because the edit flags are not consulted over read-only content.
        page.action(QWebEnginePage::Copy)->setEnabled(true);
    }
    return menu;
}
