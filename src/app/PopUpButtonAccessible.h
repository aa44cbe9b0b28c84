// What screen readers see of a pop-up button: named by its label, like every other control, with the chosen
// item as its value. Qt's own view of a combo box on this desktop takes the chosen item for its name.
#pragma once

#include <QAccessibleWidget>

class QComboBox;

namespace Vantreo {

class PopUpButtonAccessible : public QAccessibleWidget {
public:
    explicit PopUpButtonAccessible(QComboBox* button);

    // Gives every pop-up button made from now on this view; once is enough.
    static void install();

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QComboBox* button() const;
    QAccessibleInterface* list() const;
};

}  // namespace Vantreo
