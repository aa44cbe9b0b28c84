#pragma once

#include <memory>
#include <string>

#include "ViewController.h"
#include "platform/Data.h"
#include "platform/SecCertificate.h"
#include "qt/TableView.h"
#include "qt/WindowController.h"
#include "ui_DebugView.h"

namespace Vantreo {

// The developer screen: test logins, test registrations and their removal, the token driver probe, a
// language switch that relaunches at once, the welcome screen in a window of its own, and a sample table
// of certificate rows. Its alerts are fixed Spanish texts.
//
// The table outlet and the data source's row call share the name `tableView`: inside this class the
// outlet is reached as Ui::DebugView::tableView. The `webView` outlet is an empty placeholder: nothing is
// ever loaded into it.
class DebugVC : public ViewController, public Ui::DebugView, public TableViewDataSource {
    Q_OBJECT
public:
    DebugVC();

    // The controller of the last window opened from this screen.
    std::unique_ptr<WindowController> windowController;

    void viewDidDisappear() override;

    int numberOfRows(TableView* tableView) override;
    QWidget* tableView(TableView* tableView, int row) override;

    // The SHA-256 of the certificate's DER bytes in lower-case hexadecimal: 64 characters.
    static std::string hashAndHexCert(const SecCertificate& certificate);
    // Every byte as two lower-case hexadecimal digits, without separators.
    static std::string getAsHex(const Data& bytes);
    // Registers the certificate whose DER bytes the Base64 text holds under its own hash; a text that is not
    // Base64, or bytes that are not a certificate, are told on standard output and register nothing.
    void registerSampleCertificate(const std::string& base64);

public slots:
    void loginAction();
    void onAddProfesionalCert();
    void onSalir();
    void onRemoveProfesionalCert();
    void onDesvincularCertMock();
    void onIdiomaES();
    void onIdiomaEUS();
    void onProbarDriver();
    void onVincularCertMock();
    void onMostrarVentana();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void setLanguage(const std::string& code);
    void mostrarControladorEnVentanaSistema(std::shared_ptr<ViewController> vc);
};

}  // namespace Vantreo
