// What screen readers announce: every control of every screen has a name in the language in effect, and a
// control that shows no word of its own shows that name as its tooltip.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "AppTestEnvironment.h"
#include "CertView.h"
#include "DebugVC.h"
#include "MainMenuVC.h"
#include "ReportVC.h"
#include "SettingsVC.h"
#include "WelcomeVC.h"
#include "identity/KalvorUserManager.h"
#include "identity/Localized.h"
#include "qt/TranslationTables.h"

namespace {

using namespace Vantreo;

// Looks for at least one character that Qt's Unicode tables class as a letter. An empty string,
// digits, punctuation or a symbol glyph alone give false, so "⚙" or "123" do not count as a name
// and "Itxi" does.
bool hasALetter(const QString& text) {
    for (const QChar character : text) {
        if (character.isLetter()) return true;
    }
    return false;
}

// Only buttons, combo boxes and line edits count as controls. Labels, item views and plain
// containers found on a screen are skipped by the first test.
bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget);
}

// Pairs a label for failure messages with a factory. Each language then gets fresh controllers,
// built after its translation table is installed.
struct Screen {
    const char* name;
    std::function<std::shared_ptr<ViewController>()> make;
};

class AccessibleNamesTest : public AppTestEnvironment {
protected:
    // The base SetUp runs first, so the emptied stores exist before the certificates and account
    // links below are added.
    void SetUp() override {
        AppTestEnvironment::SetUp();
        // Every control of the screens is there: both kinds shown, with rows, both accounts linked.
        storeCertificates(
            {Certificado("p1", "CN=ANA", "KALVOR SOLUCIONES SL", "B12345678", true, TipoCertificado::ciudadano),
             Certificado("r1", "CN=ANA", "NOTARIA GARCIA", "B87654321", true, TipoCertificado::profesional)});
        KalvorUserManager::shared().vincularCuentaPersonal();
        KalvorUserManager::shared().vincularCuentaProfesional();
    }

    // Puts the Spanish tables back and clears any localized lookup override before the base
    // teardown, so a test that installed "eu" does not leave Basque for the next test.
    void TearDown() override {
        TranslationTables::install("es");
        setLocalizedLookup({});
        AppTestEnvironment::TearDown();
    }
};

TEST_F(AccessibleNamesTest, EveryControlOfEveryScreenIsNamedInTheLanguageInEffect) {
    const Screen screens[] = {
        {"welcome", [] { return std::make_shared<WelcomeVC>(); }},
        {"main", [] { return std::make_shared<MainMenuVC>(); }},
        {"settings", [] { return std::make_shared<SettingsVC>(); }},
        {"report", [] { return std::make_shared<ReportVC>(); }},
        {"debug", [] { return std::make_shared<DebugVC>(); }},
    };
    // Each table is installed before any screen of that language is built, because the names are
    // read from widgets created afterwards.
    for (const char* code : {"es", "eu"}) {
        TranslationTables::install(code);
        for (const auto& screen : screens) {
            const auto controller = screen.make();
            int controls = 0;
            // findChildren searches all descendants recursively, so controls nested inside rows,
            // scroll views or pages are checked too.
            for (QWidget* widget : controller->view()->findChildren<QWidget*>()) {
                if (!isControl(widget)) continue;
                ++controls;
                // Identifies the failing widget, e.g. "eu settings personalSwitch". A widget
                // without an object name leaves the last part empty.
                const auto where = std::string(code) + " " + screen.name + " " + widget->objectName().toStdString();
                // The name is read through Qt's accessibility interface, which is what a screen
                // reader receives. A name Qt derives from the button's text therefore counts as
                // well as an explicit accessibleName.
                const QString name = QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
                EXPECT_TRUE(hasALetter(name)) << where << ": \"" << name.toStdString() << "\"";
                const auto* button = qobject_cast<QAbstractButton*>(widget);
                // Only buttons whose own text has no letter, such as symbol or icon buttons, must
                // repeat the accessible name exactly as their tooltip.
                if (button && !hasALetter(button->text())) {
                    EXPECT_EQ(button->toolTip(), name) << where;
                }
            }
            // Stops the test from passing with nothing checked, for example when a screen's view
            // has no controls at all.
            EXPECT_GT(controls, 0) << screen.name;
        }
        // Any text the screens looked up that the table lacks fails the language. The message is
        // streamed only when the expectation fails, so begin() is read only from a non-empty set.
        EXPECT_TRUE(TranslationTables::misses().empty()) << code << ": " << *TranslationTables::misses().begin();
    }
}

// Names that the screen gives in code, in Basque: the symbol buttons, the switches and the row's button.
TEST_F(AccessibleNamesTest, ControlsWithoutWordsAreNamedInBasque) {
    // Basque is installed before any controller exists, so every name set in code comes from that
    // table.
    TranslationTables::install("eu");
    const auto main = std::make_shared<MainMenuVC>();
    // view() is called for its effect of building the screen; its result is not used.
    main->view();
    EXPECT_EQ(main->settingsButton->accessibleName().toStdString(), "Ezarpenak");
    EXPECT_EQ(main->debugButton->toolTip().toStdString(), "Arazketa");
    const auto* row = qobject_cast<CertView*>(main->personalCertsTableView->view(0));
    // Stops the test instead of dereferencing a null when row 0 is missing or is not a CertView.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->certStatusButton->accessibleName().toStdString(), "Aktibatu ziurtagiria");
    EXPECT_EQ(row->certStatusButton->toolTip().toStdString(), "Aktibatu ziurtagiria");
    const auto settings = std::make_shared<SettingsVC>();
    settings->view();
    EXPECT_EQ(settings->personalSwitch->accessibleName().toStdString(), "Erakutsi Forlu");
    EXPECT_EQ(settings->profesionalSwitch->toolTip().toStdString(), "Erakutsi Hodeiko profesionala");
    EXPECT_EQ(settings->tituloButton->accessibleName().toStdString(), "Itzuli");
    EXPECT_EQ(settings->desvincularCuentaPersonalButton->accessibleName().toStdString(), "Kendu Forluren lotura");
    const auto welcome = std::make_shared<WelcomeVC>();
    welcome->view();
    EXPECT_EQ(welcome->cerrarButton->accessibleName().toStdString(), "Itxi");
    EXPECT_EQ(welcome->personalSwitch->accessibleName().toStdString(), "Kontu pertsonala");
}

// Names that a screen reader reads where Qt's own view of the control would read something else: the
// language pop-ups by their label (the chosen language is their value), the popover after the application,
// the debug screen's table by its heading.
struct LanguageCase {
    // Translation table to install; it is also the test name suffix.
    const char* code;
    // Expected name of both language pop-ups.
    const char* language;
    // Expected name of the debug screen's table.
    const char* table;
};

// Inherits AccessibleNamesTest's SetUp, so the stored certificates and linked accounts are present
// here too.
class AccessibleNamesLanguageTest : public AccessibleNamesTest, public testing::WithParamInterface<LanguageCase> {};

TEST_P(AccessibleNamesLanguageTest, PopUpsPopoverAndTableAreNamedAsTheirLabels) {
    TranslationTables::install(GetParam().code);
    const auto welcome = std::make_shared<WelcomeVC>();
    welcome->view();
    const auto settings = std::make_shared<SettingsVC>();
    settings->view();
    for (QComboBox* selector : {static_cast<QComboBox*>(welcome->selectorIdioma),
                                static_cast<QComboBox*>(settings->selectorIdioma)}) {
        QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(selector);
        EXPECT_EQ(seen->text(QAccessible::Name).toStdString(), GetParam().language);
        // The value must be the shown choice, so the label and the current language are read
        // separately.
        EXPECT_EQ(seen->text(QAccessible::Value), selector->currentText());
        EXPECT_EQ(seen->role(), QAccessible::ComboBox);
        // Exactly one child is required, and it must be the pop-up's list.
        ASSERT_EQ(seen->childCount(), 1);
        EXPECT_EQ(seen->child(0)->object(), static_cast<QObject*>(selector->view())) << "the list of languages stays reachable";
    }

    // The popover belongs to the fixture's status item manager, prepared by awakeFromNib in the
    // environment's SetUp.
    const QString popover = QAccessible::queryAccessibleInterface(statusItemManager.popover.get())->text(QAccessible::Name);
    // Rules out a pass where the popover name and the application name are both empty.
    EXPECT_FALSE(popover.isEmpty());
    EXPECT_EQ(popover, QCoreApplication::applicationName());

    const auto debug = std::make_shared<DebugVC>();
    debug->view();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(debug->tablaScrollView)->text(QAccessible::Name).toStdString(),
              GetParam().table);
}

// The name generator makes the instances end in "es" and "eu".
INSTANTIATE_TEST_SUITE_P(Languages, AccessibleNamesLanguageTest,
                         testing::Values(LanguageCase{"es", "Idioma", "Tabla de ejemplo"},
                                         LanguageCase{"eu", "Hizkuntza", "Adibide-taula"}),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
