// The layer of a layer-backed view: a background, rounded corners and a shadow drawn for a widget.
#pragma once

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <optional>

class QWidget;

// Starts as Core Animation's layer does: no background, square corners, and a shadow that shows only
// once it has an opacity.
class Layer : public QObject {
    Q_OBJECT
public:
    // The widget's layer, made on first use; it lives as long as the widget.
    static Layer* of(QWidget* widget);

    std::optional<QColor> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<QColor> color);

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

    std::optional<QColor> shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::optional<QColor> color);

    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double opacity);

    // In widget coordinates: a positive height moves the shadow down.
    QSizeF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(QSizeF offset);

    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Layer(QWidget* widget);
    QWidget* widget() const;
    void paintBackground() const;
    void applyShadow();

    std::optional<QColor> m_backgroundColor;
    double m_cornerRadius = 0;
    std::optional<QColor> m_shadowColor = QColor(Qt::black);
    double m_shadowOpacity = 0;
    QSizeF m_shadowOffset{0, 3};
    double m_shadowRadius = 3;
    QPointer<QGraphicsDropShadowEffect> m_shadowEffect;
};
