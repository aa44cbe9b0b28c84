/*
 * Looks up a named colour in its bundle, and hashes the record by name and bundle address to match
 * its equality.
 */
#include "ColorResource.h"

#include <QHashFunctions>

namespace Vantreo {

// A record without a bundle gives an invalid colour without any lookup.
QColor colorFromResource(const ColorResource& resource) {
    return resource.bundle ? resource.bundle->colorNamed(resource.name) : QColor();
}

}  // namespace Vantreo

std::size_t std::hash<Vantreo::ColorResource>::operator()(const Vantreo::ColorResource& resource) const noexcept {
    return qHashMulti(0, resource.name, resource.bundle);
}
