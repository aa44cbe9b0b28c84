#include "qt/QtAlertPresenter.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QString>
#include <vector>

#include "platform/Alert.h"
#include "qt/AlertBox.h"
#include "qt/DeferredRelease.h"

namespace {

QMessageBox::Icon iconFor(Alert::Style style) {
    switch (style) {
    case Alert::Style::warning: return QMessageBox::Warning;
    case Alert::Style::critical: return QMessageBox::Critical;
    case Alert::Style::informational: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

int QtAlertPresenter::present(const Alert& alert) {
    AlertBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(iconFor(alert.alertStyle));
    box.setWindowTitle(QString::fromStdString(alert.messageText));
    box.setText(QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<QAbstractButton*> buttons;
    // An alert without buttons still offers one, as a system alert shows "OK" by itself.
    if (alert.buttons.empty()) buttons.push_back(box.addButton(QMessageBox::Ok));
    for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
        const auto role = index == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        buttons.push_back(box.addButton(QString::fromStdString(alert.buttons[index]), role));
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    {
        const DeferredRelease::NestedLoop nestedLoop;
        box.exec();
    }
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        if (box.clickedButton() == buttons[index]) return static_cast<int>(index);
    }
    return Alert::noButton;
}
