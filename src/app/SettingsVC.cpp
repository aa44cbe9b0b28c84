/*
 * Runs the settings screen. loadView gives the language pop-up its tags and names the controls,
 * and viewDidLoad fills the switches from the stored preferences, shows an unlink button only for
 * a linked account and connects the switches. The two AccountKind tables hold member pointers, so
 * one confirm, unlink and stop-offering path serves both the personal and the professional
 * account. The switch choices reach the preferences only through
 * guardarPreferenciasVisibilidadCertificados, which the title and report buttons call before they
 * navigate. Both unlink buttons return to the main screen whether or not the user confirmed.
 */
#include "SettingsVC.h"

#include "AppDelegate.h"
#include "AppTheme.h"
#include "ColorFromHex.h"
#include "DescribeControl.h"
#include "LanguageService.h"
#include "Log.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorSessionService.h"
#include "identity/KalvorUserManager.h"
#include "identity/Localized.h"
#include "identity/UserCertsManager.h"
#include "identity/UserPreferencesManager.h"
#include "platform/Alert.h"
#include "qt/Layer.h"
#include "platform/RunLoop.h"

namespace Vantreo {

namespace {

// Compared with the result of runModal. Desvincular is the first button that confirmUnlink adds.
constexpr int unlinkButton = 0;

// What unlinking and hiding do to one account kind.
struct AccountKind {
    // A localization key, shown as the alert's informative text.
    const char* unlinkQuestion;
    // When this returns true, unlinking also empties the crypto token service, and hiding the kind
    // signs out and removes certificates.
    bool (KalvorUserManager::*certificadoActivo)();
    // Called both on unlink and when the kind stops being offered.
    void (KalvorUserManager::*desactivarCertificado)();
    // Called only when the user confirms an unlink.
    void (KalvorUserManager::*desvincularCuenta)();
    // Removes this kind's stored certificates, and only on unlink.
    void (UserCertsManager::*removeCertificates)();
};

const AccountKind personalKind{"¿Desvincular Forlu?", &KalvorUserManager::certificadoPersonalActivo,
                               &KalvorUserManager::desactivarCertificadoPersonal,
                               &KalvorUserManager::desvincularCuentaPersonal,
                               &UserCertsManager::removePersonalCertificates};
const AccountKind profesionalKind{"¿Desvincular Profesional en la nube?",
                                  &KalvorUserManager::certificadoProfesionalActivo,
                                  &KalvorUserManager::desactivarCertificadoProfesional,
                                  &KalvorUserManager::desvincularCuentaProfesional,
                                  &UserCertsManager::removeProfesionalCertificates};

// Dereferences without a check, so the app delegate must already hold its status item manager.
StatusItemManager& navigation() { return *AppDelegate::shared()->statusItemManager; }

// Returns true only when the user picks Desvincular. Cancelar, or any other result, leaves
// everything as it was.
bool confirmUnlink(const AccountKind& kind) {
    Alert alert;
    alert.alertStyle = Alert::Style::warning;
    alert.messageText = localized("Desvincular");
    alert.informativeText = localized(kind.unlinkQuestion);
    alert.addButton(localized("Desvincular"));
    alert.addButton(localized("Cancelar"));
    return alert.runModal() == unlinkButton;
}

void unlinkAccount(const AccountKind& kind) {
    auto& users = KalvorUserManager::shared();
    // Cookies are cleared for either kind, even when its certificate is not active.
    KalvorSessionService::shared().eliminarCookies();
    if ((users.*kind.certificadoActivo)()) KalvorCryptoTokenKitService::shared().removeAll();
    (UserCertsManager::shared().*kind.removeCertificates)();
    (users.*kind.desactivarCertificado)();
    (users.*kind.desvincularCuenta)();
    // The user account goes only when neither kind is still linked. For example, unlinking the
    // personal account while the professional one stays linked keeps the user.
    if (!users.cuentaPersonalVinculada() && !users.cuentaProfesionalVinculada()) users.eliminarCuentaUsuario();
}

// A kind that is hidden, or whose account is not linked, stops being offered on the virtual card; its
// account and its stored certificates stay.
void stopOfferingUnlessShown(const AccountKind& kind, bool shown, bool linked) {
    // Shown and linked leaves everything alone. Shown but unlinked still deactivates the kind.
    if (shown && linked) return;
    auto& users = KalvorUserManager::shared();
    if ((users.*kind.certificadoActivo)()) {
        // Only an active certificate needs the sign-out and the cookie removal. Deactivation below
        // happens either way.
        users.cerrarSesionYeliminarCertificados();
        KalvorSessionService::shared().eliminarCookies();
    }
    (users.*kind.desactivarCertificado)();
}

}  // namespace

SettingsVC::SettingsVC() = default;

// Interface files carry no item tags; the pop-up lists Spanish, then Basque.
void SettingsVC::loadView() {
    setupUi(this);
    // The item data is the tag that selectItemWithTag and selectedTag work with.
    selectorIdioma->setItemData(0, LanguageService::LANGUAGE_ES_INDEX);
    selectorIdioma->setItemData(1, LanguageService::LANGUAGE_EU_INDEX);
    describeControl(tituloButton, localized("Volver"));
    describeControl(selectorIdioma, localized("Idioma"));
    // A pop-up is announced by its selected item and named by its label.
    idiomaLabel->setBuddy(selectorIdioma);
    describeControl(personalSwitch, localized("Mostrar Forlu"));
    describeControl(profesionalSwitch, localized("Mostrar Profesional en la nube"));
    describeControl(desvincularCuentaPersonalButton, localized("Desvincular Forlu"));
    describeControl(desvincularCuentaProfesionalButton, localized("Desvincular Profesional en la nube"));
    describeControl(reportarProblemaButton, localized("Reportar un problema"));
}

void SettingsVC::viewDidLoad() {
    ViewController::viewDidLoad();
    logEntry("viewDidLoad()");
    Layer::of(this)->setBackgroundColor(colorFromHex(AppTheme::backgroundColor));
    mostrarVersionApp();
    selectStoredLanguage();
    // The switches show the stored choice, not whether an account is linked.
    personalSwitch->setOn(UserPreferencesManager::personalOptionStatus());
    profesionalSwitch->setOn(UserPreferencesManager::professionalStatusOption());
    auto& users = KalvorUserManager::shared();
    // An unlink button appears only for an account that is linked.
    desvincularCuentaPersonalButton->setVisible(users.cuentaPersonalVinculada());
    desvincularCuentaProfesionalButton->setVisible(users.cuentaProfesionalVinculada());
    // Only the user's own clicks count: a switch turned on from code sends nothing.
    connect(personalSwitch, &QAbstractButton::clicked, this, &SettingsVC::personalSwitchValueChanged);
    connect(profesionalSwitch, &QAbstractButton::clicked, this, &SettingsVC::profesionalSwitchValueChanged);
}

void SettingsVC::viewDidDisappear() {
    logEntry("viewDidDisappear()");
    ViewController::viewDidDisappear();
}

void SettingsVC::selectStoredLanguage() {
    // selectorIndex turns the stored language into one of the two tags set in loadView.
    selectorIdioma->selectItemWithTag(LanguageService::selectorIndex(LanguageService::shared().getSelectedLanguage()));
}

void SettingsVC::mostrarVersionApp(const Bundle& bundle) {
    // The name is written first and then replaced when a short version exists. For example,
    // version "1.2" leaves "v.1.2", and the name stays only when there is no version.
    if (const auto name = bundle.string("CFBundleName")) appVersionLabel->setText(QString::fromStdString(*name));
    if (const auto version = bundle.string("CFBundleShortVersionString")) {
        appVersionLabel->setText(QString::fromStdString("v." + *version));
    }
}

void SettingsVC::personalSwitchValueChanged() {
    // At least one switch stays on. Turning personal off while professional is off turns
    // professional back on, and since setOn sends no click, the other handler does not run.
    if (!personalSwitch->isOn() && !profesionalSwitch->isOn()) profesionalSwitch->setOn(true);
}

void SettingsVC::profesionalSwitchValueChanged() {
    if (!personalSwitch->isOn() && !profesionalSwitch->isOn()) personalSwitch->setOn(true);
}

void SettingsVC::guardarPreferenciasVisibilidadCertificados() {
    // Both preferences are written before either kind is checked, so the stored choice matches the
    // switches even when nothing else changes.
    UserPreferencesManager::setPersonalOptionStatus(personalSwitch->isOn());
    UserPreferencesManager::setProfessionalStatusOption(profesionalSwitch->isOn());
    auto& users = KalvorUserManager::shared();
    stopOfferingUnlessShown(personalKind, personalSwitch->isOn(), users.cuentaPersonalVinculada());
    stopOfferingUnlessShown(profesionalKind, profesionalSwitch->isOn(), users.cuentaProfesionalVinculada());
}

void SettingsVC::onDesvincularCuentaPersonal() {
    if (confirmUnlink(personalKind)) unlinkAccount(personalKind);
    // Runs after a cancelled alert too.
    navigation().showMainVC();
}

void SettingsVC::onDesvincularCuentaProfesional() {
    if (confirmUnlink(profesionalKind)) unlinkAccount(profesionalKind);
    navigation().showMainVC();
}

void SettingsVC::onTituloClick() {
    guardarPreferenciasVisibilidadCertificados();
    navigation().showMainVC();
}

void SettingsVC::onReportarProblema() {
    guardarPreferenciasVisibilidadCertificados();
    navigation().showReportVC();
}

// A cancelled change shows the new screen in place of this one.
void SettingsVC::onIdiomaSeleccionado() {
    // A fresh SettingsVC is handed over, so the new screen reads the preferences again rather than
    // this screen's unsaved switch positions.
    LanguageService::shared().cambiarIdioma(selectorIdioma->selectedTag(), std::make_shared<SettingsVC>());
}


}  // namespace Vantreo
