#pragma once

#include <optional>

#include <QWidget>

#include "identity/Certificado.h"
#include "ui_CertificateTableCellView.h"

namespace Vantreo {

// One row of a certificate table: the holder, the organisation, and a status button that shows whether the
// certificate's account kind is enabled for signing and switches it: an enabled kind is disabled after
// confirmation, a disabled one is enabled again through a login.
class CertView : public QWidget, public Ui::CertificateTableCellView {
    Q_OBJECT
public:
    explicit CertView(QWidget* parent = nullptr);

    std::optional<Certificado> cert;
    // The state of the certificate's account kind when the row was bound.
    bool certificadoHabilitado = false;

    void bindModel(const Certificado& certificado);

public slots:
    void onEnableDisableProfesionalCert();

private:
    void disableAfterConfirmation();
};

}  // namespace Vantreo
