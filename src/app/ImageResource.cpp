/*
 * Provides the picture names the application uses, each bound to the single Qt resource-root
 * bundle, and turns a record into an image or a pixmap. Each accessor builds its record on its
 * first call and returns the same object after that. Equality and the hash both compare the name
 * and the bundle address.
 */
#include "ImageResource.h"

#include <QHashFunctions>

namespace Vantreo {

const ResourceBundle& resourceBundle() {
    // A function-local static, so the bundle is built on first call and every record can point at
    // it for the rest of the program.
    static const ResourceBundle bundle(QStringLiteral(":/"));
    return bundle;
}

namespace {
// The name is read as Latin 1 text.
ImageResource inResourceBundle(const char* name) { return {QString::fromLatin1(name), &resourceBundle()}; }
}  // namespace

const ImageResource& ImageResource::forlu48() {
    static const ImageResource resource = inResourceBundle("forlu_48");
    return resource;
}

const ImageResource& ImageResource::certDisabledIcon48() {
    static const ImageResource resource = inResourceBundle("cert_disabled_icon_48");
    return resource;
}

const ImageResource& ImageResource::certEnabledIcon48() {
    static const ImageResource resource = inResourceBundle("cert_enabled_icon_48");
    return resource;
}

const ImageResource& ImageResource::iconoPerfilPersonal() {
    static const ImageResource resource = inResourceBundle("icono_perfil_personal");
    return resource;
}

const ImageResource& ImageResource::iconoPerfilProfesional() {
    static const ImageResource resource = inResourceBundle("icono_perfil_profesional");
    return resource;
}

const ImageResource& ImageResource::kalvorIcon52() {
    static const ImageResource resource = inResourceBundle("kalvor_icon_52");
    return resource;
}

const ImageResource& ImageResource::logoKalvor16() {
    static const ImageResource resource = inResourceBundle("logo_kalvor_16");
    return resource;
}

const ImageResource& ImageResource::logoKalvor52() {
    static const ImageResource resource = inResourceBundle("logo_kalvor_52");
    return resource;
}

const ImageResource& ImageResource::profesionalIcon52() {
    static const ImageResource resource = inResourceBundle("profesional_icon_52");
    return resource;
}

QImage imageFromResource(const ImageResource& resource) {
    // A record without a bundle gives a null image without any lookup.
    return resource.bundle ? resource.bundle->imageForResource(resource.name) : QImage();
}

// A missing picture gives a null pixmap, because the null image is converted.
QPixmap pixmapFromResource(const ImageResource& resource) { return QPixmap::fromImage(imageFromResource(resource)); }

}  // namespace Vantreo

// Hashes the same two fields that operator== compares, so equal records hash alike.
std::size_t std::hash<Vantreo::ImageResource>::operator()(const Vantreo::ImageResource& resource) const noexcept {
    return qHashMulti(0, resource.name, resource.bundle);
}
