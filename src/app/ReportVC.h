#pragma once

#include <optional>
#include <string>

#include "DataRequest.h"
#include "ViewController.h"
#include "ui_ReportView.h"

class QLineEdit;

namespace Vantreo {

class StatusItemManager;

// The problem-report form: name, e-mail address, application and description, sent to support with the
// diagnostic file. The texts outlive the screen in the standard defaults, rewritten on every edit.
class ReportVC : public ViewController, public Ui::ReportView {
    Q_OBJECT
public:
    // The most user-perceived characters (grapheme clusters) that an edit leaves in a field.
    static constexpr int maximoCaracteres = 250;

    ReportVC() = default;

    void viewWillDisappear();
    // An edit of one of the four fields: the field is cut to its first maximoCaracteres characters, then
    // the four texts are saved.
    void controlTextDidChange(QLineEdit* textField);

public slots:
    void onCancelar();
    void onEnviarProblema();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void hideEvent(QHideEvent* event) override;

private:
    void cargarInformacion();
    void guardarInformacion();
    void validarFormulario();
    static bool validarCorreoElectronico(const QString& correo);
    void actualizarEstiloBotonEnviar();
    void limpiarFormulario();
    void mostrarConfirmacionCancelacionFormulario();
    void recibirRespuesta(const std::optional<std::string>& text, const std::optional<DataRequest::Error>& error);

    bool algunCampoConTexto();
    static StatusItemManager* statusItemManager();
};

}  // namespace Vantreo
