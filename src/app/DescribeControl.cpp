/*
 * Sets a control's accessible name. When the control is a button whose text has no letter, such as
 * an empty or symbol-only label, the name is also set as its tooltip.
 */
#include "DescribeControl.h"

#include <algorithm>

#include <QAbstractButton>
#include <QString>

namespace Vantreo {

namespace {

bool showsNoWord(const QWidget* control) {
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    // Widgets that are not buttons only get the accessible name.
    if (!button) return false;
    const QString text = button->text();
    // An empty text counts as showing no word, and so does a text of digits and punctuation alone.
    return std::none_of(text.begin(), text.end(), [](QChar character) { return character.isLetter(); });
}

}  // namespace

void describeControl(QWidget* control, const std::string& name) {
    const QString text = QString::fromStdString(name);
    control->setAccessibleName(text);
    if (showsNoWord(control)) control->setToolTip(text);
}

}  // namespace Vantreo
