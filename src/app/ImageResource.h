// Typed names of the application's pictures: each is an asset name and the bundle that holds it.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

#include <cstddef>
#include <functional>

#include "qt/ResourceBundle.h"

namespace Vantreo {

// The bundle that holds the application's own pictures, the Qt resource root; made at first use.
const ResourceBundle& resourceBundle();

struct ImageResource {
    QString name;
    const ResourceBundle* bundle = nullptr;

    // Equal when the names are equal and the bundles are the same object.
    bool operator==(const ImageResource&) const = default;

    static const ImageResource& forlu48();
    static const ImageResource& certDisabledIcon48();
    static const ImageResource& certEnabledIcon48();
    static const ImageResource& iconoPerfilPersonal();
    static const ImageResource& iconoPerfilProfesional();
    static const ImageResource& kalvorIcon52();
    static const ImageResource& logoKalvor16();
    static const ImageResource& logoKalvor52();
    static const ImageResource& profesionalIcon52();
};

// The picture the record names; a null image when its bundle has no such picture.
QImage imageFromResource(const ImageResource& resource);
QPixmap pixmapFromResource(const ImageResource& resource);

}  // namespace Vantreo

template <>
struct std::hash<Vantreo::ImageResource> {
    std::size_t operator()(const Vantreo::ImageResource& resource) const noexcept;
};
