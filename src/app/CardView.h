// The rounded white card with a soft shadow that interface files use as a container.
#pragma once

#include <QWidget>

namespace Vantreo {

class CardView : public QWidget {
    Q_OBJECT
public:
    explicit CardView(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Styles the card's layer; the constructor runs it, so cards made by interface files show it too.
    void awakeFromNib();
};

}  // namespace Vantreo
