#pragma once

#include "ViewController.h"
#include "platform/Bundle.h"
#include "ui_SettingsView.h"

namespace Vantreo {

// The settings screen: interface language, which account kinds the main screen shows, unlinking either
// account, the version, and the way to the problem report. The visibility choice lives only in the two
// switches until the user leaves through the title or the report button.
class SettingsVC : public ViewController, public Ui::SettingsView {
    Q_OBJECT
public:
    SettingsVC();

    void viewDidDisappear() override;

    // The version from the bundle's information; the text of the interface file stays when it has neither
    // a name nor a short version.
    void mostrarVersionApp(const Bundle& bundle = Bundle::main());
    void guardarPreferenciasVisibilidadCertificados();

public slots:
    void onIdiomaSeleccionado();
    void personalSwitchValueChanged();
    void profesionalSwitchValueChanged();
    void onDesvincularCuentaPersonal();
    void onDesvincularCuentaProfesional();
    void onTituloClick();
    void onReportarProblema();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void selectStoredLanguage();
};

}  // namespace Vantreo
