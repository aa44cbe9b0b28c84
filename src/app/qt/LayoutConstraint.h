#pragma once

#include <QPointer>
#include <QWidget>

// A height constraint of one widget, as an interface file would hold it: the widget takes the height its
// contents ask for, up to the constant, which is applied at once and again whenever it changes.
class LayoutConstraint {
public:
    LayoutConstraint(QWidget* firstItem, double constant);

    QWidget* firstItem() const { return firstItem_; }
    double constant() const { return constant_; }
    void setConstant(double constant);

private:
    void apply() const;

    QPointer<QWidget> firstItem_;
    double constant_;
};
