#pragma once

#include <QScrollArea>

// The scroll view around a table. It shows no scroll bars (its rows scroll with the wheel), lets what is
// behind it show through, and asks for exactly the height of its rows, also after they change, so that the
// container around it grows and shrinks with them; a height constraint caps it.
class ScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollView(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool viewportEvent(QEvent* event) override;
};
