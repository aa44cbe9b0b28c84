// The typed picture names load the application's pictures; the records compare and hash by name and bundle.
#include <gtest/gtest.h>

#include <QColor>
#include <QHash>

#include <cmath>
#include <functional>
#include <unordered_set>

#include "ColorResource.h"
#include "ImageResource.h"

using namespace Vantreo;

namespace {

// Pairs a function returning one picture constant with the file name that constant must carry, so
// one parameterised test checks every constant.
struct Constant {
    // A plain function pointer, so the test can call it twice and compare the addresses of the two
    // references it returns.
    const ImageResource& (*resource)();
    const char* name;
};

class ImageConstant : public testing::TestWithParam<Constant> {};

TEST_P(ImageConstant, NamesAPictureOfTheApplication) {
    const ImageResource& resource = GetParam().resource();
    EXPECT_EQ(resource.name, QString::fromLatin1(GetParam().name));
    EXPECT_EQ(resource.bundle, &resourceBundle());
    // The second call must return the very same object; a different address would mean each call
    // builds a new record.
    EXPECT_EQ(&GetParam().resource(), &resource) << "made once";
    const QImage image = imageFromResource(resource);
    ASSERT_FALSE(image.isNull());
    // The pictures are drawn on cards, so they must load with transparency rather than as opaque
    // rectangles.
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_FALSE(pixmapFromResource(resource).isNull());
}

// The name generator turns each file name into the instance name, so a failure reads as, for
// example, All/ImageConstant.NamesAPictureOfTheApplication/forlu_48.
INSTANTIATE_TEST_SUITE_P(All, ImageConstant,
    testing::Values(Constant{&ImageResource::forlu48, "forlu_48"},
                    Constant{&ImageResource::certDisabledIcon48, "cert_disabled_icon_48"},
                    Constant{&ImageResource::certEnabledIcon48, "cert_enabled_icon_48"},
                    Constant{&ImageResource::iconoPerfilPersonal, "icono_perfil_personal"},
                    Constant{&ImageResource::iconoPerfilProfesional, "icono_perfil_profesional"},
                    Constant{&ImageResource::kalvorIcon52, "kalvor_icon_52"},
                    Constant{&ImageResource::logoKalvor16, "logo_kalvor_16"},
                    Constant{&ImageResource::logoKalvor52, "logo_kalvor_52"},
                    Constant{&ImageResource::profesionalIcon52, "profesional_icon_52"}),
    [](const testing::TestParamInfo<Constant>& info) { return std::string(info.param.name); });

// A separate suite, so only the two account badges get the circle check.
class AccountPicture : public testing::TestWithParam<Constant> {};

// The account pictures are round badges: a figure that reaches past the badge's edge shows as a stray
// shape beside it on the screens' white cards.
TEST_P(AccountPicture, DrawsNothingOutsideItsCircle) {
    const QImage image = imageFromResource(GetParam().resource());
    ASSERT_FALSE(image.isNull());
    // The circle is inscribed across the width: for a picture 48 pixels wide the radius is 24 and
    // the centre is (24, 24).
    const double radius = image.width() / 2.0;
    const QPointF centre(radius, radius);
    int outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Each pixel is measured at its middle, so pixel (0, 0) of a 48-wide picture lies
            // hypot(23.5, 23.5), about 33.2, from the centre.
            const QPointF offset = QPointF(x + 0.5, y + 0.5) - centre;
            // Half a pixel of slack lets antialiased edge pixels that touch the circle pass; with
            // radius 24 a pixel counts only when its middle lies beyond 24.5.
            const bool beyondEdge = std::hypot(offset.x(), offset.y()) > radius + 0.5;
            // Any alpha above zero counts, so even a faint smudge outside the badge fails the
            // test.
            if (beyondEdge && image.pixelColor(x, y).alpha() > 0) ++outside;
        }
    }
    EXPECT_EQ(outside, 0) << "pixels painted outside the circle";
}

INSTANTIATE_TEST_SUITE_P(Both, AccountPicture,
    testing::Values(Constant{&ImageResource::iconoPerfilPersonal, "icono_perfil_personal"},
                    Constant{&ImageResource::iconoPerfilProfesional, "icono_perfil_profesional"}),
    [](const testing::TestParamInfo<Constant>& info) { return std::string(info.param.name); });

TEST(ResourceBundle, FindsTheStatusItemIconByItsFileName) {
    // The lookup accepts a name with its file extension.
    EXPECT_FALSE(resourceBundle().imageForResource(QStringLiteral("logo_00.png")).isNull());
}

// An unknown name, a name that climbs out with "../" and a null string must each give a null
// image.
TEST(ResourceBundle, LooksOnlyInsideItself) {
    EXPECT_TRUE(resourceBundle().imageForResource(QStringLiteral("missing_picture")).isNull());
    EXPECT_TRUE(resourceBundle().imageForResource(QStringLiteral("../logo_00")).isNull());
    EXPECT_TRUE(resourceBundle().imageForResource(QString()).isNull());
}

TEST(ImageResource, EqualByNameAndSameBundle) {
    // Same root path but a different object: records compare their bundles by address, so this
    // bundle never equals the application's.
    const ResourceBundle otherBundle(QStringLiteral(":/"));
    const ImageResource logo{QStringLiteral("logo_kalvor_52"), &resourceBundle()};
    EXPECT_EQ(logo, ImageResource::logoKalvor52());
    EXPECT_NE(logo, (ImageResource{QStringLiteral("logo_kalvor_16"), &resourceBundle()}));
    EXPECT_NE(logo, (ImageResource{QStringLiteral("logo_kalvor_52"), &otherBundle}));

    // Two of the three entries are equal, so the set must keep two, which holds only if the hash
    // agrees with equality.
    const std::unordered_set<ImageResource> set{logo, ImageResource::logoKalvor52(), ImageResource::logoKalvor16()};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ColorResource, LoadsANamedColourOrNothing) {
    // A bundle built with its own colour table holding one named colour.
    const ResourceBundle bundle(QStringLiteral(":/"), {{QStringLiteral("accent"), QColor(0x1B, 0x4F, 0x9C)}});
    EXPECT_EQ(colorFromResource({QStringLiteral("accent"), &bundle}), QColor(0x1B, 0x4F, 0x9C));
    EXPECT_FALSE(colorFromResource({QStringLiteral("missing"), &bundle}).isValid());
    // The application's bundle has no colour of that name, so the lookup gives an invalid colour
    // and not the other bundle's entry.
    EXPECT_FALSE(colorFromResource({QStringLiteral("accent"), &resourceBundle()}).isValid());
}

TEST(ColorResource, EqualByNameAndSameBundle) {
    const ResourceBundle otherBundle(QStringLiteral(":/"));
    const ColorResource accent{QStringLiteral("accent"), &resourceBundle()};
    EXPECT_EQ(accent, (ColorResource{QStringLiteral("accent"), &resourceBundle()}));
    EXPECT_NE(accent, (ColorResource{QStringLiteral("accent"), &otherBundle}));
    // Equal records must hash equally, or unordered containers would keep both.
    EXPECT_EQ(std::hash<ColorResource>{}(accent), std::hash<ColorResource>{}({QStringLiteral("accent"), &resourceBundle()}));
}

}  // namespace
