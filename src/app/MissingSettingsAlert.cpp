/*
 * Shows a critical alert for a deployment settings error, after reporting the error and logging
 * its English message. The explanation is chosen from the error: an empty key means the whole file
 * is missing or invalid; otherwise one key is absent or is not text.
 */
#include "MissingSettingsAlert.h"

#include <QString>

#include "Log.h"
#include "identity/Localized.h"
#include "platform/Alert.h"
#include "platform/Deployment.h"

namespace Vantreo {

namespace {

// Returns the localized text for the key as a QString, so its placeholders can be filled with arg.
QString translated(const char* key) { return QString::fromStdString(localized(key)); }

// The file and the key go in at once, so that a "%" in either stays as it is.
std::string explanation(const DeploymentError& error) {
    const QString file = QString::fromStdString(error.file().string());
    if (error.key().empty()) {
        return translated("No se puede usar el archivo de configuración %1: falta o no es válido. Escríbelo a partir "
                          "de deployment.example.json o indica otro archivo en la variable VANTREO_DEPLOYMENT.")
            .arg(file)
            .toStdString();
    }
    return translated("Al archivo de configuración %1 le falta la clave \"%2\", o no es un texto. Añádela o indica "
                      "otro archivo en la variable VANTREO_DEPLOYMENT.")
        .arg(file, QString::fromStdString(error.key()))
        .toStdString();
}

}  // namespace

// Reporting and logging come before the modal alert, so both are recorded while the alert still
// waits for the user.
void showMissingSettingsAlert(const DeploymentError& error) {
    Deployment::report(error);
    log(error.what(), "applicationDidFinishLaunching(_:)");
    Alert alert;
    alert.alertStyle = Alert::Style::critical;
    alert.messageText = localized("Falta la configuración de la instalación");
    alert.informativeText = explanation(error);
    alert.addButton(localized("Aceptar"));
    alert.runModal();
}

}  // namespace Vantreo
