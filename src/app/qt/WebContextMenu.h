#pragma once

#include <QWebEngineContextMenuRequest>

class QMenu;
class QWebEnginePage;
class QWebEngineView;
class QWidget;

// The context menu of the login page: what a login page offers (going back and forward, reloading, and
// editing where the user types or has selected text), in the application's language, built from the
// page's own actions. Saving the page or showing its source has no place there.
class WebContextMenu {
public:
    // The view shows this menu in place of the engine's own.
    static void attach(QWebEngineView* view);
    // Editing actions only over editable content, with what the engine allows there; Copy alone over a
    // selection elsewhere. The menu belongs to the parent.
    static QMenu* build(QWebEnginePage& page, bool editable, bool hasSelection,
                        QWebEngineContextMenuRequest::EditFlags allowed, QWidget* parent);
};
