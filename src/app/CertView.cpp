/*
 * Shows one row of the certificate table. Binding copies the certificate, reads from the user
 * manager whether its kind (professional or personal) is active, and sets the name, the
 * organisation line and the status button to match. A click on the button opens the login screen
 * for that kind when it is inactive. When the kind is active, the click first asks for
 * confirmation, then clears the cookies, deactivates the kind, removes the token configurations
 * and clears the credentials' expiry date. Both paths reach the status item manager through the
 * shared delegate.
 */
#include "CertView.h"

#include <QIcon>
#include <QPixmap>

#include "AppDelegate.h"
#include "DescribeControl.h"
#include "ImageResource.h"
#include "Log.h"
#include "ViewController.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorSessionService.h"
#include "identity/KalvorUserManager.h"
#include "identity/Localized.h"
#include "identity/UserCertsManager.h"
#include "platform/Alert.h"
#include "platform/RunLoop.h"

namespace Vantreo {

namespace {

// Compared with the result of runModal; "Desactivar" is the first button added.
constexpr int kConfirmButton = 0;

QIcon namedImage(const char* name) {
    return QIcon(QPixmap::fromImage(resourceBundle().imageForResource(QString::fromLatin1(name))));
}

bool confirmsDisabling() {
    Alert alert;
    alert.alertStyle = Alert::Style::warning;
    alert.messageText = localized("Desactivar certificado");
    alert.informativeText = localized("¿Quieres desactivar el certificado?");
    alert.addButton(localized("Desactivar"));
    alert.addButton(localized("Cancelar"));
    return alert.runModal() == kConfirmButton;
}

bool stillStored(const Certificado& certificado) {
    const auto stored = UserCertsManager::shared().getCertificateById(certificado.id);
    // The certificate must match by id and also by kind, so one stored under the same id with the
    // other kind does not count.
    return stored && stored->tipo == certificado.tipo;
}

// Dereferences the shared delegate and its manager without checks, so callers rely on the launch
// having finished and a manager being attached.
StatusItemManager& statusItemManager() { return *AppDelegate::shared()->statusItemManager; }

}  // namespace

CertView::CertView(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    describeControl(certStatusButton, localized("Activar certificado"));
}

void CertView::bindModel(const Certificado& certificado) {
    cert = certificado;
    const bool profesional = certificado.tipo == TipoCertificado::profesional;
    // The state is read once, at bind time; a click acts on this value and does not read it again.
    certificadoHabilitado = profesional ? KalvorUserManager::shared().certificadoProfesionalActivo()
                                        : KalvorUserManager::shared().certificadoPersonalActivo();
    // Falls back to the owner when the certificate has no name.
    certName->setText(QString::fromStdString(certificado.nombre.value_or(certificado.propietario)));
    // A personal certificate shows the organisation and the CIF joined by " - ", as "X - Y"; a
    // professional certificate shows only the organisation.
    certCif->setText(QString::fromStdString(profesional ? certificado.organizacion
                                                        : certificado.organizacion + " - " + certificado.cif));
    certStatusButton->setIcon(namedImage(certificadoHabilitado ? "cert_enabled_icon_48" : "cert_disabled_icon_48"));
    describeControl(certStatusButton,
                    certificadoHabilitado ? localized("Desactivar certificado") : localized("Activar certificado"));
}

void CertView::onEnableDisableProfesionalCert() {
    // Only the debug screen shows rows that were never bound; their button has nothing to act on.
    if (!cert) return;
    log(cert->propietario + ", activo: " + (cert->activo ? "true" : "false"), "onEnableDisableProfesionalCert(_:)");
    if (certificadoHabilitado) {
        disableAfterConfirmation();
        return;
    }
    log("Activar certificado: " + cert->propietario, "onEnableDisableProfesionalCert(_:)");
    // Any kind other than professional logs in as a citizen.
    statusItemManager().showLoginVC(cert->tipo == TipoCertificado::profesional ? KalvorUserType::profesional
                                                                               : KalvorUserType::citizen);
}

void CertView::disableAfterConfirmation() {
    // While the alert is open the session may end and the table rebuild its rows, or the certificate leave
    // the store: the answer disables the kind of a certificate that is still stored, and nothing otherwise.
    if (confirmsDisabling() && stillStored(*cert)) {
        log("Desactivar certificado: " + cert->propietario, "onEnableDisableProfesionalCert(_:)");
        KalvorSessionService::shared().eliminarCookies();
        if (cert->tipo == TipoCertificado::profesional) {
            KalvorUserManager::shared().desactivarCertificadoProfesional();
        } else {
            KalvorUserManager::shared().desactivarCertificadoPersonal();
        }
        KalvorCryptoTokenKitService::shared().removeAll();
        UserCertsManager::shared().clearCredentialsExpirationDate();
    }
    // The main screen is shown whether the user confirmed, cancelled, or the certificate had left
    // the store.
    statusItemManager().showMainVC();
}

}  // namespace Vantreo
