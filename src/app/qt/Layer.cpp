#include "qt/Layer.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace {
// A Qt blur radius twice the layer's shadow radius gives about the softness Core Animation draws.
constexpr double blurPerShadowRadius = 2.0;
}  // namespace

Layer::Layer(QWidget* widget) : QObject(widget) {
    widget->installEventFilter(this);
}

Layer* Layer::of(QWidget* widget) {
    if (auto* existing = widget->findChild<Layer*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new Layer(widget);
}

QWidget* Layer::widget() const { return static_cast<QWidget*>(parent()); }

void Layer::setBackgroundColor(std::optional<QColor> color) {
    m_backgroundColor = color;
    widget()->update();
}

void Layer::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    widget()->update();
}

void Layer::setShadowColor(std::optional<QColor> color) {
    m_shadowColor = color;
    applyShadow();
}

void Layer::setShadowOpacity(double opacity) {
    m_shadowOpacity = opacity;
    applyShadow();
}

void Layer::setShadowOffset(QSizeF offset) {
    m_shadowOffset = offset;
    applyShadow();
}

void Layer::setShadowRadius(double radius) {
    m_shadowRadius = radius;
    applyShadow();
}

bool Layer::eventFilter(QObject* watched, QEvent* event) {
    // Painting before the widget's own paint event puts the background beneath its content.
    if (watched == widget() && event->type() == QEvent::Paint) paintBackground();
    return false;
}

void Layer::paintBackground() const {
    if (!m_backgroundColor) return;
    QPainter painter(widget());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(*m_backgroundColor);
    painter.drawRoundedRect(QRectF(widget()->rect()), m_cornerRadius, m_cornerRadius);
}

void Layer::applyShadow() {
    // A shadow without colour or opacity draws nothing, and an effect would only cost an off-screen pass.
    if (!m_shadowColor || m_shadowOpacity <= 0) {
        if (m_shadowEffect) widget()->setGraphicsEffect(nullptr);
        return;
    }
    if (!m_shadowEffect) {
        m_shadowEffect = new QGraphicsDropShadowEffect;
        widget()->setGraphicsEffect(m_shadowEffect);
    }
    QGraphicsDropShadowEffect* effect = m_shadowEffect;
    QColor color = *m_shadowColor;
    color.setAlphaF(float(color.alphaF() * std::clamp(m_shadowOpacity, 0.0, 1.0)));
    effect->setColor(color);
    effect->setOffset(m_shadowOffset.width(), m_shadowOffset.height());
    effect->setBlurRadius(m_shadowRadius * blurPerShadowRadius);
}
