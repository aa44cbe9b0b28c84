#include "qt/QtAlertPresenter.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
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

// A message box is only as wide as its title line; a question beside a short title would wrap on four or
// more narrow lines. Room for about fifty characters in the question's column keeps it on one or two lines.
void widenForItsText(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    const auto* question = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!grid || !question) return;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(question), &row, &column, &rowSpan, &columnSpan);
    const int width = box.fontMetrics().averageCharWidth() * 50;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), column, 1,
                  columnSpan);
}

}  // namespace

int QtAlertPresenter::present(const Alert& alert) {
    AlertBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(iconFor(alert.alertStyle));
    box.setWindowTitle(QString::fromStdString(alert.messageText));
    box.setText(QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    widenForItsText(box);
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
