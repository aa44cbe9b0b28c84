/*
 * Keeps a widget's maximum height at the constant, reapplied on change.
 */
#include "qt/LayoutConstraint.h"

#include <algorithm>
#include <cmath>

LayoutConstraint::LayoutConstraint(QWidget* firstItem, double constant) : firstItem_(firstItem), constant_(constant) {
    apply();
}

void LayoutConstraint::setConstant(double constant) {
    constant_ = constant;
    apply();
}

void LayoutConstraint::apply() const {
    // Rounds to nearest and clamps negatives to zero: 12.5 gives 13.
    if (firstItem_) firstItem_->setMaximumHeight(std::max(0, static_cast<int>(std::lround(constant_))));
}
