#include "qt/AlertBox.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>

void AlertBox::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        reject();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

// The dialog's own close rejects it; the message box's would pick a button or refuse to close.
void AlertBox::closeEvent(QCloseEvent* event) { QDialog::closeEvent(event); }
