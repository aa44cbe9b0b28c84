// Typed names of colours: a colour's name and the bundle that holds it.
#pragma once

#include <QColor>
#include <QString>

#include <cstddef>
#include <functional>

#include "qt/ResourceBundle.h"

namespace Vantreo {

struct ColorResource {
    QString name;
    const ResourceBundle* bundle = nullptr;

    // Equal when the names are equal and the bundles are the same object.
    bool operator==(const ColorResource&) const = default;
};

// The colour the record names; an invalid colour when its bundle has none of that name.
QColor colorFromResource(const ColorResource& resource);

}  // namespace Vantreo

template <>
struct std::hash<Vantreo::ColorResource> {
    std::size_t operator()(const Vantreo::ColorResource& resource) const noexcept;
};
