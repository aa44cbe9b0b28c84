#pragma once

#include <QMessageBox>

// A message box that Escape and the window's close dismiss without choosing any of its buttons: a plain
// message box takes one of them as the cancel button, and a question's second button may be the one that
// throws the user's work away.
class AlertBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
