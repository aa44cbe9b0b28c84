#pragma once

#include "ViewController.h"
#include "ui_WelcomeView.h"

class Switch;

namespace Vantreo {

// The first screen of a new user: the interface language and the account kinds whose cards the main
// screen shows. Continue stores the choice; Close quits at once.
class WelcomeVC : public ViewController, public Ui::WelcomeView {
    Q_OBJECT
public:
    WelcomeVC();

    // Not called by any flow: the screen shown in a window of its own may be placed with these.
    void adjustWindowPosition();
    void centerWindow();

public slots:
    void onIdiomaSeleccionado();
    void personalSwitchValueChanged();
    void profesionalSwitchValueChanged();
    void onCerrarClick();
    void onContinuarClick();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void habilitarBotonContinuar(Switch* sender);
    void actualizarEstiloBotonContinuar();
};

}  // namespace Vantreo
