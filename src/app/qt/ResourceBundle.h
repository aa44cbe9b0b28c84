// A bundle of named resources: pictures under a folder of files (normally the Qt resource root ":/")
// and the named colours it carries.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>

class ResourceBundle {
public:
    explicit ResourceBundle(QString root, QHash<QString, QColor> colors = {});

    // The picture named so, with or without its ".png" extension; a null image when there is none.
    QImage imageForResource(const QString& name) const;
    // An invalid colour when the bundle has none of that name.
    QColor colorNamed(const QString& name) const;

    const QString& root() const { return m_root; }

    ResourceBundle(const ResourceBundle&) = delete;
    ResourceBundle& operator=(const ResourceBundle&) = delete;

private:
    QString m_root;
    QHash<QString, QColor> m_colors;
};
