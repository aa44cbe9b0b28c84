// The screens under a dark desktop palette (light text for dark fields, as KDE's Breeze Dark gives it, in
// Qt's own Fusion style): every text, field and list keeps the screens' own dark-on-white colours.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "AppTestEnvironment.h"
#include "DebugVC.h"
#include "MainMenuVC.h"
#include "ReportVC.h"
#include "SettingsVC.h"
#include "WelcomeVC.h"
#include "DarkDesktopPalette.h"
#include "EveryScreen.h"
#include "identity/KalvorUserManager.h"
#include "identity/UserPreferencesManager.h"

namespace {

using Vantreo::ViewController;

// Lightness runs from 0 to 255. The unused gap between 160 and 200 keeps a colour from counting as
// both dark and light.
bool isDark(const QColor& color) { return color.lightness() < 160; }
bool isLight(const QColor& color) { return color.lightness() > 200; }

// The darkest pixel of a picture, for text drawn on a light field.
int darkestLightness(const QImage& image) {
    // Starts at the brightest value, so an empty image gives 255 and fails any "below 100" check.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, image.pixelColor(x, y).lightness());
    }
    return darkest;
}

class DarkPaletteTest : public AppTestEnvironment {
protected:
    // The dark palette is set for the whole application and restored in TearDown, so later tests
    // get back the palette they would have had.
    void SetUp() override {
        AppTestEnvironment::SetUp();
        previousPalette_ = QApplication::palette();
        QApplication::setPalette(darkDesktopPalette());
    }

    void TearDown() override {
        QApplication::setPalette(previousPalette_);
        AppTestEnvironment::TearDown();
    }

    // Processing events lets the newly shown screen lay out and polish before it is inspected. The
    // returned pointer stays owned by the status item manager.
    ViewController* show(const std::shared_ptr<ViewController>& screen) {
        statusItemManager.navigateToVC(screen);
        QApplication::processEvents();
        return statusItemManager.viewController.get();
    }

private:
    QPalette previousPalette_;
};

// A stored personal certificate, with its kind enabled and linked, gives the screens content to
// show. Each screen in everyScreen is then shown in turn, and every label, line edit and combo box
// in it is checked.
TEST_F(DarkPaletteTest, EveryTextFieldAndListOfTheScreensStaysDarkOnLight) {
    Certificado personal("p1", "ANA PEREZ GARCIA - 12345678Z", "Forlu", "12345678Z", true, TipoCertificado::ciudadano);
    storeCertificates({personal});
    UserPreferencesManager::setPersonalOptionStatus(true);
    KalvorUserManager::shared().vincularCuentaPersonal();
    for (const auto& [name, make] : everyScreen()) {
        SCOPED_TRACE(name);
        ViewController* screen = show(make());
        for (QWidget* widget : screen->findChildren<QWidget*>()) {
            // Polishing applies the style before the palette is read; without it the widget may
            // still carry the dark desktop palette.
            widget->ensurePolished();
            const std::string what = widget->objectName().toStdString();
            const QPalette& colours = widget->palette();
            if (qobject_cast<QLabel*>(widget)) {
                EXPECT_TRUE(isDark(colours.color(QPalette::WindowText))) << what;
            } else if (qobject_cast<QLineEdit*>(widget)) {
                EXPECT_TRUE(isDark(colours.color(QPalette::Text))) << what;
                EXPECT_TRUE(isLight(colours.color(QPalette::Base))) << what;
            } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
                // The drop-down list is its own widget with its own palette, so it is polished and
                // checked separately from the combo box.
                list->view()->ensurePolished();
                const QPalette& items = list->view()->palette();
                EXPECT_TRUE(isDark(colours.color(QPalette::ButtonText))) << what;
                EXPECT_TRUE(isDark(items.color(QPalette::Text))) << what << "'s list";
                EXPECT_TRUE(isLight(items.color(QPalette::Base))) << what << "'s list";
            }
        }
    }
}

// Typed text must be drawn in a colour darker than lightness 100 inside a field that is still
// white near its right edge.
TEST_F(DarkPaletteTest, TextTypedInTheReportIsDrawnDarkOnItsWhiteField) {
    auto* report = dynamic_cast<Vantreo::ReportVC*>(show(std::make_shared<Vantreo::ReportVC>()));
    ASSERT_NE(report, nullptr);
    // A valid address is drawn in the standard text colour, a name in the field's own.
    const std::vector<std::pair<QLineEdit*, QString>> typed = {
        {report->nombreTextField, QStringLiteral("WWWWWWWW")},
        {report->correoTextField, QStringLiteral("ana@example.com")},
    };
    for (const auto& [field, text] : typed) {
        SCOPED_TRACE(field->objectName().toStdString());
        field->setFocus();
        // insert types at the cursor as the user would, so the field runs its own input handling.
        field->insert(text);
        // Without the keyboard the field draws no text cursor, which is dark whatever the palette.
        field->clearFocus();
        QApplication::processEvents();

        const QImage picture = field->grab().toImage();
        // Four pixels in from the right edge lies past the typed text, on the field's own
        // background.
        EXPECT_TRUE(isLight(picture.pixelColor(picture.width() - 4, picture.height() / 2))) << "the field is not white";
        EXPECT_LT(darkestLightness(picture), 100) << "the typed text does not stand out from the field";
    }
}

// The language list is opened for real, and one of its rows is grabbed from the screen as drawn.
TEST_F(DarkPaletteTest, TheOpenLanguageListIsDrawnDarkOnLight) {
    auto* settings = dynamic_cast<Vantreo::SettingsVC*>(show(std::make_shared<Vantreo::SettingsVC>()));
    ASSERT_NE(settings, nullptr);
    settings->selectorIdioma->showPopup();
    QApplication::processEvents();
    QAbstractItemView* list = settings->selectorIdioma->view();
    ASSERT_TRUE(list->isVisible());

    // The row that is not selected: the list's own background with its text.
    const QRect row = list->visualRect(list->model()->index(1, 0));
    // The row is grabbed before the list is closed, while it is still visible.
    const QImage picture = list->viewport()->grab(row).toImage();
    settings->selectorIdioma->hidePopup();
    // Three pixels in from the right edge lies past the language's name, on the row's background.
    EXPECT_TRUE(isLight(picture.pixelColor(picture.width() - 3, picture.height() / 2)));
    EXPECT_LT(darkestLightness(picture), 100) << "the language's name does not stand out from the list";
}

}  // namespace
