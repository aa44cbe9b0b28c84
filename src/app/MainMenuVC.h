#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ViewController.h"
#include "identity/Certificado.h"
#include "qt/LayoutConstraint.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "qt/TableView.h"
#include "platform/UserDefaults.h"
#include "ui_MainMenuView.h"

namespace Vantreo {

// The home screen of the popover: one card per account kind with its stored certificates, whether the login
// is still valid, and the ways to log in again, to the settings and debug screens, and out of the
// application. A new instance is made every time the screen is shown.
class MainMenuVC : public ViewController, public TableViewDataSource, public Ui::MainMenuView {
    Q_OBJECT
public:
    MainMenuVC();
    ~MainMenuVC() override;

    const std::string certificateCellViewIdentifier = "CertificateTableCellView";

    // The height constraints of the two scroll views.
    std::optional<LayoutConstraint> personalCertsScrollViewHeight;
    std::optional<LayoutConstraint> profesionalCertsScrollViewHeight;

    std::optional<Date> credentialsExpirationDate;
    std::shared_ptr<Timer> sessionTimer;
    std::vector<Certificado> certificadosProfesionales;
    std::vector<Certificado> certificadosPersonales;

    // The session keep-alive service has ended the session: the stored lists and expiry are read again.
    void recargarListadoCertificados();
    // Brings the session labels in line with the screen's copy of the credential expiry.
    void actualizarTimerSesion();

    int numberOfRows(TableView* tableView) override;
    QWidget* tableView(TableView* tableView, int row) override;

    void viewDidDisappear() override;

public slots:
    void onAddPersonalCert();
    void onRefreshPersonalCert();
    void onAddProfesionalCert();
    void onRefreshProfesionalCert();
    void onVerAjustes();
    void onMostrarVistaDebug();
    void onDesactivarTodoYsalir();
    void loginAction();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void configurarTableViewCerts(TableView* tableView, QScrollArea* scrollView);
    void iniciarTimerSesion();
    void detenerTimerSesion();
    void mostrarCertificadosEnLog();
    void showExpiredSession(QLabel* sessionLabel, QPushButton* refreshButton);
    void observeSessionStatus();
    int rowCount(const std::vector<Certificado>& certificados, QPushButton* accountLinkButton, QScrollArea* scrollView,
                 const std::string& countMessage);
    QWidget* certificateRow(TableView* tableView, const std::vector<Certificado>& certificados, int row);
    std::shared_ptr<MainMenuVC> self();

    std::optional<NotificationCenter::ObserverToken> sessionStatusObserver_;
};

}  // namespace Vantreo
