// A pop-up button that shows the pointing hand while the pointer is over it; interface files name it in
// place of the plain pop-up button. Its items carry their tags as item data (Qt::UserRole).
#pragma once

#include <QComboBox>

namespace Vantreo {

class PopUpButtonWithHover : public QComboBox {
    Q_OBJECT
public:
    explicit PopUpButtonWithHover(QWidget* parent = nullptr);

    // The tag of the chosen item; -1 when none is chosen, 0 for an item without a tag.
    int selectedTag() const;
    // Chooses the first item with the tag; without such an item the choice stays as it was.
    bool selectItemWithTag(int tag);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A style sheet that styles the button leaves its arrow out; the button draws its own.
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace Vantreo
