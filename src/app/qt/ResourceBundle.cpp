#include "qt/ResourceBundle.h"

ResourceBundle::ResourceBundle(QString root, QHash<QString, QColor> colors)
    : m_root(std::move(root)), m_colors(std::move(colors)) {
    if (!m_root.endsWith(u'/')) m_root += u'/';
}

QImage ResourceBundle::imageForResource(const QString& name) const {
    // A name is looked up inside the bundle only: a path of its own would reach outside it.
    if (name.isEmpty() || name.contains(u'/')) return {};
    const QString path = m_root + name;
    return QImage(name.endsWith(QStringLiteral(".png")) ? path : path + QStringLiteral(".png"));
}

QColor ResourceBundle::colorNamed(const QString& name) const { return m_colors.value(name); }
