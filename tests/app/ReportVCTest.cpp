// The problem-report screen on real widgets: the form's limit, the e-mail check, the saved texts, cancelling,
// and sending to a fake mail service on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "AppTestEnvironment.h"
#include "OwnProcess.h"
#include "ReportTestEnvironment.h"
#include "ReportVC.h"
#include "SettingsVC.h"
#include "core/AppConstants.h"
#include "platform/Base64.h"
#include "platform/ErrorTracking.h"
#include "support/ChildProcess.h"
#include "support/ErrorTrackingReceiver.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Vantreo::ReportVC;

// Upper bound for each wait in these tests, used by pumpUntil and by the error-tracking flush, so
// a send that never answers fails the test after 30 seconds instead of blocking the run.
constexpr auto hangGuard = 30s;
// The four UserDefaults keys the form saves its texts under, in the same order as fields();
// startOver removes them all, and the tests that send or cancel check that each one ends empty.
const char* const keys[] = {"reportNombre", "reportCorreo", "reportAplicacion", "reportDescripcion"};

// Concatenates count copies of character, which may be several UTF-16 units. For example, the
// two-flag case gives 4 QChars per copy, so repeated(flag, 250) is 1000 QChars but 250 perceived
// characters.
QString repeated(const QString& character, int count) {
    QString text;
    for (int i = 0; i < count; ++i) text += character;
    return text;
}

// A key press that types the text, as the keyboard (or an input method) delivers it.
void type(QLineEdit* field, const QString& text) {
    // A KeyPress with Key_unknown and a text is inserted by QLineEdit as typed input at the
    // cursor, so it goes through the same limit and save handling as a real keystroke.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
}

// What pasting does: the text goes in at the cursor as one edit.
void paste(QLineEdit* field, const QString& text) { field->insert(text); }

// Select all, then the backspace key.
void erase(QLineEdit* field) {
    // The whole text is selected first, so one backspace removes all of it in a single edit, and
    // the form sees one change straight to empty.
    field->selectAll();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &press);
}

// The "<absent>" fallback tells an unset key apart from a saved empty text;
// EveryEditSavesAllFourTexts relies on this to prove that untouched fields are written as "".
std::string saved(const char* key) { return UserDefaults::standard().string(key).value_or("<absent>"); }

// The report screen is opened from a settings screen, as the application does. Tests that send run in a process
// of their own whose deployment names the fake mail service (see ReportTestEnvironment).
class ReportVCTest : public AppTestEnvironment {
protected:
    // The shared report environment is reached before the base SetUp, so that in a process of its
    // own the mail deployment and trust file are in place before the first log line or launch;
    // reset drops requests and faults left by earlier tests.
    void SetUp() override {
        ReportTestEnvironment::shared().mailService().reset();
        AppTestEnvironment::SetUp();
        // The settings screen is opened first and kept in settings, so tests can check that the
        // report screen returns to this very instance, or that a new one was made.
        statusItemManager.showSettingsVC();
        settings = statusItemManager.viewController;
    }

    // The settings screen's report button: the report screen opens, remembering the settings screen.
    std::shared_ptr<ReportVC> openReport() {
        // The cast fails, and the check below reports it, if the shown controller is not a
        // ReportVC. EXPECT is used instead of ASSERT because gtest's ASSERT macros need a void
        // function.
        statusItemManager.showReportVC();
        auto report = std::dynamic_pointer_cast<ReportVC>(statusItemManager.viewController);
        EXPECT_NE(report, nullptr);
        return report;
    }

    // Back on the settings screen with nothing saved, for the next case of a table.
    void startOver() {
        // Going back to the kept settings screen makes the next openReport remember it again.
        // Clearing the keys afterwards means the next report screen loads empty, even though the
        // previous case's edits saved texts.
        statusItemManager.navigateToVC(settings);
        for (const char* key : keys) UserDefaults::standard().removeObject(key);
    }

    // The order matches keys and the texts handed to fill: nombre, correo, aplicacion,
    // descripcion.
    static std::vector<QLineEdit*> fields(ReportVC& report) {
        return {report.nombreTextField, report.correoTextField, report.aplicacionTextField, report.descripcionTextField};
    }

    // texts needs at least four entries. Each paste is a separate edit, so the save of all four
    // texts runs once per field.
    static void fill(ReportVC& report, const std::vector<QString>& texts) {
        const auto all = fields(report);
        for (std::size_t index = 0; index < all.size(); ++index) paste(all[index], texts[index]);
    }

    // Four non-empty texts with an address the e-mail check accepts, so the send button is enabled
    // after this call.
    static void fillValid(ReportVC& report) {
        fill(report, {"Ana Pérez", "ana@kalvor.es", "Firma en la nube", "No aparece el certificado"});
    }

    static FakeMailService& service() { return ReportTestEnvironment::shared().mailService(); }

    // Runs the main run loop and the Qt event loop until the condition holds.
    bool pumpUntil(const std::function<bool()>& condition) {
        // Each round runs the application's run loop until idle and then Qt's pending events,
        // because replies may come through either. The 1 ms sleep lets the HTTP session's threads
        // make progress without busy spinning. The function returns false once the deadline
        // passes, so callers can ASSERT on it.
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            runLoop.runUntilIdle();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // The settings screen opened in SetUp: the screen the report screen should remember and return
    // to.
    std::shared_ptr<Vantreo::ViewController> settings;
};

// ---- The form ----------------------------------------------------------------------------------------------

TEST_F(ReportVCTest, EditsLeaveAtMostTheFirst250UserPerceivedCharacters) {
    struct Case {
        std::string name;
        QString character;
    };
    // Each character after the letter is more than one UTF-16 unit. A limit that counted QChars
    // would stop early or split a character, so the expectations count whole perceived characters.
    const std::vector<Case> cases = {
        {"letter", "a"},
        {"flag of two code points", QString::fromUtf8("\U0001F1EA\U0001F1F8")},
        {"e and a combining acute", QString::fromUtf8("e\u0301")},
        {"family joined by ZWJ", QString::fromUtf8("\U0001F469\u200D\U0001F469\u200D\U0001F467")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        startOver();
        const auto report = openReport();
        QLineEdit* field = report->descripcionTextField;

        // Exactly 250 characters fit; the next two edits, one typed and one pasted, both find the
        // field full and must leave it unchanged.
        paste(field, repeated(test.character, 250));
        EXPECT_EQ(field->text(), repeated(test.character, 250));
        type(field, "x");
        EXPECT_EQ(field->text(), repeated(test.character, 250));
        paste(field, repeated(test.character, 10));
        EXPECT_EQ(field->text(), repeated(test.character, 250));
        // The saved text matches what the field shows, so a refused edit still leaves the
        // 250-character text saved.
        EXPECT_EQ(saved("reportDescripcion"), repeated(test.character, 250).toStdString());

        // Cutting keeps the start of the text. "ab" followed by 300 characters keeps "ab" and the
        // first 248 characters, 250 in all.
        field->clear();
        paste(field, "ab" + repeated(test.character, 300));
        EXPECT_EQ(field->text(), "ab" + repeated(test.character, 248));
    }
}

TEST_F(ReportVCTest, EveryFieldHasTheLimit) {
    // Every field is checked with a single-unit letter, so QChar size equals the perceived count:
    // 251 pasted characters leave 250.
    const auto report = openReport();
    for (QLineEdit* field : fields(*report)) {
        SCOPED_TRACE(field->objectName().toStdString());
        paste(field, repeated("z", 251));
        EXPECT_EQ(field->text().size(), 250);
    }
}

TEST_F(ReportVCTest, ALongerSavedTextIsLoadedWholeAndCutOnlyAtItsNextEdit) {
    // A saved text longer than the limit is shown whole on load. Editing another field re-saves
    // all four texts but leaves this one at 300. Editing this field cuts it to its first 250
    // characters, which are all 'n', so the typed '!' does not survive.
    const std::string longText(300, 'n');
    UserDefaults::standard().set("reportNombre", longText);
    const auto report = openReport();
    EXPECT_EQ(report->nombreTextField->text().toStdString(), longText);

    type(report->aplicacionTextField, "F");
    EXPECT_EQ(report->nombreTextField->text().toStdString(), longText);
    EXPECT_EQ(saved("reportNombre"), longText);

    type(report->nombreTextField, "!");
    EXPECT_EQ(report->nombreTextField->text().toStdString(), std::string(250, 'n'));
    EXPECT_EQ(saved("reportNombre"), std::string(250, 'n'));
}

TEST_F(ReportVCTest, EveryEditSavesAllFourTexts) {
    const auto report = openReport();
    // One keystroke in correo saves all four keys, with the untouched fields saved as empty
    // strings rather than left absent.
    type(report->correoTextField, "a");
    EXPECT_EQ(saved("reportNombre"), "");
    EXPECT_EQ(saved("reportCorreo"), "a");
    EXPECT_EQ(saved("reportAplicacion"), "");
    EXPECT_EQ(saved("reportDescripcion"), "");

    fillValid(*report);
    EXPECT_EQ(saved("reportNombre"), "Ana Pérez");
    EXPECT_EQ(saved("reportCorreo"), "aana@kalvor.es");
    EXPECT_EQ(saved("reportAplicacion"), "Firma en la nube");
    EXPECT_EQ(saved("reportDescripcion"), "No aparece el certificado");
}

TEST_F(ReportVCTest, TheEmailMustMatchAsAWhole) {
    struct Case {
        QString address;
        bool valid;
    };
    // The cases show the whole text must match: a top-level part of at least two letters, no
    // second '@', no empty local part, no spaces anywhere including the ends, and ASCII only on
    // both sides of the '@'.
    const std::vector<Case> cases = {
        {"ana@kalvor.es", true},
        {"Ana.Perez_1%x+y-z@sub.dominio-1.EUS", true},
        {"a@b.co", true},
        {"ana@kalvor.e", false},
        {"ana@kalvor", false},
        {"ana@@kalvor.es", false},
        {"@kalvor.es", false},
        {"ana perez@kalvor.es", false},
        {" ana@kalvor.es", false},
        {"ana@kalvor.es ", false},
        {QString::fromUtf8("josé@kalvor.es"), false},
        {QString::fromUtf8("ana@kalvor.és"), false},
        {"ana@kalvor.es2", false},
        {"", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.address.toStdString());
        startOver();
        const auto report = openReport();
        // The screen's own text colour, whatever the desktop's.
        const QColor standard = report->palette().color(QPalette::Text);
        // The other three fields are filled, so the address alone decides the button. correo is
        // left empty here and then gets the address as one paste.
        fill(*report, {"Ana", "", "Firma", "No firma"});
        paste(report->correoTextField, test.address);

        // A valid address enables the button and keeps the standard text colour; an invalid one
        // disables the button and turns the address red.
        EXPECT_EQ(report->enviarButton->isEnabled(), test.valid);
        EXPECT_EQ(report->correoTextField->palette().color(QPalette::Text), test.valid ? standard : QColor(Qt::red));
    }
}

TEST_F(ReportVCTest, SendingNeedsFourFilledFieldsAndBlanksCountAsFilled) {
    const auto report = openReport();
    // On an empty form the empty address already counts as invalid: the button is off and the
    // address is red.
    EXPECT_FALSE(report->enviarButton->isEnabled());
    EXPECT_EQ(report->correoTextField->palette().color(QPalette::Text), QColor(Qt::red));

    // Fields that hold only spaces count as filled; only a field that is truly empty, as after
    // erase, turns sending off again.
    fill(*report, {" ", "ana@kalvor.es", "  ", " "});
    EXPECT_TRUE(report->enviarButton->isEnabled());
    EXPECT_EQ(report->enviarButton->text(), "Enviar");

    erase(report->aplicacionTextField);
    EXPECT_EQ(report->aplicacionTextField->text(), "");
    EXPECT_FALSE(report->enviarButton->isEnabled());
}

TEST_F(ReportVCTest, TextsComeBackWhenTheScreenOpensAgainAndAfterARestart) {
    const auto report = openReport();
    // The address is deliberately invalid, to show that texts are saved whatever the e-mail check
    // says. The popover is hidden before the restart probe runs.
    fill(*report, {"Ana Pérez", "ana@kalvor", "Firma", QString::fromUtf8("Falla \U0001F1EA\U0001F1F8")});
    statusItemManager.popover->hide();

    // A separate process reads the same stored defaults and prints a line "TEXTS " followed by
    // JSON, which stands for what a restarted app would load.
    const ChildResult restart = runChild(std::filesystem::path(TEST_TOOLS_DIR) / "report_form_probe", {});
    ASSERT_EQ(restart.exitCode, 0) << restart.output;
    const auto line = restart.output.find("TEXTS ");
    ASSERT_NE(line, std::string::npos) << restart.output;
    // The JSON starts 6 characters after the marker and runs to the line end. For example, with
    // the marker at 10 and the newline at 60, it takes the 44 characters from 16 to 59.
    const Json texts = Json::parse(restart.output.substr(line + 6, restart.output.find('\n', line) - line - 6));
    EXPECT_EQ(texts, (Json{{"nombre", "Ana Pérez"},
                           {"correo", "ana@kalvor"},
                           {"aplicacion", "Firma"},
                           {"descripcion", "Falla \U0001F1EA\U0001F1F8"}}));

    // Reopening from a settings screen loads the saved texts again; the button stays off because
    // the saved address is still invalid.
    statusItemManager.showSettingsVC();
    const auto again = openReport();
    EXPECT_EQ(again->nombreTextField->text(), QString::fromUtf8("Ana Pérez"));
    EXPECT_EQ(again->correoTextField->text(), "ana@kalvor");
    EXPECT_EQ(again->descripcionTextField->text(), QString::fromUtf8("Falla \U0001F1EA\U0001F1F8"));
    EXPECT_FALSE(again->enviarButton->isEnabled());
}

// ---- Cancelling ------------------------------------------------------------------------------------------------

TEST_F(ReportVCTest, CancellingAnEmptyFormAsksNothingAndOpensANewSettingsScreen) {
    const auto report = openReport();
    // With nothing typed, cancelling needs no confirmation. The active screen ends up as a
    // SettingsVC that differs from the kept one.
    report->cancelarButton->click();

    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_NE(std::dynamic_pointer_cast<Vantreo::SettingsVC>(statusItemManager.viewController), nullptr);
    EXPECT_NE(statusItemManager.viewController, settings);
    // The status button's click went first: its action showed the main screen on the way.
    EXPECT_EQ(diagnosticLinesWith("navigateToVC(vc:): Vantreo.MainMenuVC").size(), 1u);
}

TEST_F(ReportVCTest, CancellingAFilledFormAsksFirst) {
    struct Case {
        std::string name;
        int answer;
    };
    // Answer 0 is the first button, "No, continuar", and keeps the form; answer 1 is "Sí, salir"
    // and leaves it.
    for (const auto& test : std::vector<Case>{{"No, continuar", 0}, {"Sí, salir", 1}}) {
        SCOPED_TRACE(test.name);
        startOver();
        const auto report = openReport();
        // One non-empty field is enough to ask. The blank correo shows below that a text of only
        // spaces is kept and saved as it is.
        fill(*report, {"Ana", " ", "", ""});
        alerts->answerWith(test.answer);
        // startOver does not reset the alert presenter, so alerts from the earlier case are still
        // counted; the check is for exactly one more.
        const std::size_t before = alerts->shown().size();

        report->cancelarButton->click();

        const auto shown = alerts->shown();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().messageText, "¿Estás seguro de que deseas cancelar?");
        EXPECT_EQ(shown.back().informativeText,
                  "Si sale se perderá la información introducida y no se enviará el mensaje.");
        EXPECT_EQ(shown.back().buttons, (std::vector<std::string>{"No, continuar", "Sí, salir"}));
        EXPECT_EQ(shown.back().alertStyle, Alert::Style::warning);
        // Choosing to continue keeps the report screen shown in the popover, with its texts and
        // saved values untouched.
        if (test.answer == 0) {
            EXPECT_EQ(statusItemManager.viewController, report);
            EXPECT_TRUE(statusItemManager.popover->isShown());
            EXPECT_EQ(report->nombreTextField->text(), "Ana");
            EXPECT_EQ(saved("reportNombre"), "Ana");
            EXPECT_EQ(saved("reportCorreo"), " ");
        } else {
            // Choosing to leave returns to the remembered settings screen, empties the fields and
            // leaves each key empty or absent (value_or("") accepts both).
            EXPECT_EQ(statusItemManager.viewController, settings);
            for (QLineEdit* field : fields(*report)) EXPECT_TRUE(field->text().isEmpty());
            for (const char* key : keys) EXPECT_EQ(UserDefaults::standard().string(key).value_or(""), "") << key;
        }
    }
}

// ---- Sending -----------------------------------------------------------------------------------------------------

TEST_F(ReportVCTest, ASentReportIsAcknowledgedAndClearsTheForm) {
    // The mail settings are read once per process, so sending tests go through ranInOwnProcess;
    // the body below runs only when it returns false.
    if (ranInOwnProcess()) return;
    // A line with non-ASCII characters is appended before sending, so the attachment can be
    // checked to carry earlier log content byte for byte.
    std::ofstream(diagnosticFile(), std::ios::app) << "línea anterior con ñ\n";
    const auto report = openReport();
    fillValid(*report);
    // The style is taken while the button is enabled, to check below that disabling it during the
    // send does not change its stylesheet.
    const QString enabledStyle = report->enviarButton->styleSheet();

    report->enviarButton->click();

    // The button turns off at once, before any reply, so a second click cannot send a second
    // report.
    EXPECT_FALSE(report->enviarButton->isEnabled());
    EXPECT_EQ(report->enviarButton->styleSheet(), enabledStyle);
    ASSERT_TRUE(pumpUntil([&] { return !alerts->shown().empty(); }));
    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v3.1/send");
    // The request carries the credential from the deployment as HTTP Basic authorization.
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Basic ") + ReportTestEnvironment::credential);
    const Json body = Json::parse(requests[0].body);
    // Only the subject's fixed start is checked: the prefix, the reporter's name in parentheses,
    // and the opening bracket.
    EXPECT_TRUE(body["Messages"][0]["Subject"].get<std::string>().starts_with("Vantreo - REPORTE USUARIO (Ana Pérez) ["));
    EXPECT_NE(body["Messages"][0]["HTMLPart"].get<std::string>().find(
                  "Nombre: Ana Pérez<br>\nCorreo: ana@kalvor.es<br>\nAplicación: Firma en la nube<br><br>\n"
                  "<b>Descripción del problema:</b><br>No aparece el certificado<br/>"),
              std::string::npos);
    // The file as it was when the report left: it ended with the send button's own line, and has only grown since.
    const auto attachment = base64Decode(body["Messages"][0]["Attachments"][0]["Base64Content"].get<std::string>());
    // A decoding failure stops the test here, before the attachment is used.
    ASSERT_TRUE(attachment);
    const std::string sentLog = stringFromData(*attachment);
    // The live diagnostic file must start with the sent copy: the file was read at the moment of
    // sending and has only grown since.
    EXPECT_TRUE(diagnosticText().starts_with(sentLog));
    EXPECT_NE(sentLog.find("línea anterior con ñ\n"), std::string::npos);
    // The last line of the sent log is located by searching back for '\n' from size()-2, which
    // skips the final newline. For "a\nb\n", rfind('\n', 2) is 1, giving "\nb\n".
    EXPECT_NE(sentLog.substr(sentLog.rfind('\n', sentLog.size() - 2)).find("onEnviarProblema(_:)"), std::string::npos);

    // The acknowledgement is the first and only alert. After it, the screen is back on the
    // remembered settings, and both the fields and the stored keys are empty.
    const Alert sent = alerts->shown().at(0);
    EXPECT_EQ(sent.messageText, "Información enviada");
    EXPECT_EQ(sent.informativeText, "Gracias por informarnos sobre el problema. Estamos trabajando para solucionarlo.");
    EXPECT_EQ(sent.buttons, (std::vector<std::string>{"Aceptar"}));
    EXPECT_EQ(statusItemManager.viewController, settings);
    for (QLineEdit* field : fields(*report)) EXPECT_TRUE(field->text().isEmpty());
    for (const char* key : keys) EXPECT_EQ(UserDefaults::standard().string(key).value_or(""), "") << key;
}

TEST_F(ReportVCTest, TheAnswerReachesAFormTheUserHasLeft) {
    if (ranInOwnProcess()) return;
    auto report = openReport();
    fillValid(*report);
    report->enviarButton->click();
    // The test drops its own reference and navigates away while the send is still running. The
    // check below shows the form is still alive then, and the final check shows it is released
    // once the answer has been handled.
    const std::weak_ptr<ReportVC> leftForm = report;
    report.reset();
    statusItemManager.showMainVC();
    ASSERT_FALSE(leftForm.expired());

    ASSERT_TRUE(pumpUntil([&] { return !alerts->shown().empty(); }));

    EXPECT_EQ(alerts->shown().at(0).messageText, "Información enviada");
    // Even after the user has left, the answer still leads back to the remembered settings screen
    // and clears the saved texts.
    EXPECT_EQ(statusItemManager.viewController, settings);
    for (const char* key : keys) EXPECT_EQ(UserDefaults::standard().string(key).value_or(""), "") << key;
    EXPECT_TRUE(leftForm.expired());
}

// Error-tracking events of the report screen, sent to a receiver on loopback while one lives.
class ReportErrorTracking : public ErrorTrackingReceiver {
public:
    // The receiver uses the mail service's certificate authority, which is already in the trust
    // file. Error tracking is restarted with the receiver's DSN, so events go to it for as long as
    // this object lives.
    ReportErrorTracking() : ErrorTrackingReceiver(ReportTestEnvironment::shared().mailService().authority()) {
        ErrorTracking::shared().start(dsn(), false, "desarrollo");
    }
    // On destruction the app's constant DSN is started again, so events after the case no longer
    // go to the receiver.
    ~ReportErrorTracking() { ErrorTracking::shared().start(AppConstants::sentryDsnKalvor(), false, "desarrollo"); }
};

TEST_F(ReportVCTest, ARefusedOrLostAnswerKeepsTheFormAndEnablesSendingAgain) {
    if (ranInOwnProcess()) return;
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string description;
    };
    // The 401 comes from the service accepting a credential different from the one in the
    // deployment; the other case drops the connection without an answer.
    const std::vector<Case> cases = {
        {"401", [] { service().setAcceptedCredential("b3IbAYxefhTpMA9uoZGo"); },
         "Response status code was unacceptable: 401."},
        {"dropped connection", [] { service().setFault(MailServiceFault::DropConnection); }, "The request failed"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        startOver();
        // The service is reset before each arrange, so the first case's credential does not carry
        // over into the connection case.
        service().reset();
        test.arrange();
        // The receiver is created per case, after arrange; its events are read below only after a
        // flush.
        ReportErrorTracking tracking;
        // The number of error lines so far, since the diagnostic file keeps lines from earlier
        // cases and exactly one more is expected.
        const std::size_t errorLines = diagnosticLinesWith("Error: Fallo al reportar un problema").size();
        const auto report = openReport();
        fillValid(*report);

        report->enviarButton->click();
        ASSERT_FALSE(report->enviarButton->isEnabled());
        // A failed answer ends by enabling the button again, which is the signal waited for.
        ASSERT_TRUE(pumpUntil([&] { return report->enviarButton->isEnabled(); }));

        // A failure shows no alert and keeps the report screen and its saved texts as they were.
        EXPECT_TRUE(alerts->shown().empty());
        // The HTTP client may try a dropped kept-alive connection once more on a new one.
        EXPECT_FALSE(service().requests().empty());
        EXPECT_EQ(statusItemManager.viewController, report);
        EXPECT_EQ(report->nombreTextField->text(), QString::fromUtf8("Ana Pérez"));
        EXPECT_EQ(saved("reportCorreo"), "ana@kalvor.es");
        EXPECT_EQ(saved("reportDescripcion"), "No aparece el certificado");
        // Each failed send writes exactly one error line with the send action's prefix.
        EXPECT_EQ(diagnosticLinesWith("onEnviarProblema(_:): Error: Fallo al reportar un problema").size(), errorLines + 1);
        // Flushing first delivers all queued events to the receiver, so the lists below are
        // complete.
        ASSERT_TRUE(ErrorTracking::shared().flush(hangGuard));
        std::vector<std::string> messages, errorTypes, errorValues;
        // Events are split into message events and exception events. Exactly one of each is
        // expected, and the exception value must start with the case's description.
        for (const Json& event : tracking.events()) {
            if (event.contains("message")) messages.push_back(event.value("/message/formatted"_json_pointer, ""));
            if (event.contains("exception")) {
                errorTypes.push_back(event.value("/exception/values/0/type"_json_pointer, ""));
                errorValues.push_back(event.value("/exception/values/0/value"_json_pointer, ""));
            }
        }
        EXPECT_EQ(messages, (std::vector<std::string>{"Error: Fallo al reportar un problema"}));
        EXPECT_EQ(errorTypes, (std::vector<std::string>{"Vantreo.DataRequest.Error"}));
        ASSERT_EQ(errorValues.size(), 1u);
        EXPECT_TRUE(errorValues[0].starts_with(test.description)) << errorValues[0];
    }
}

TEST_F(ReportVCTest, AnUnreadableDiagnosticFileSendsNothing) {
    if (ranInOwnProcess()) return;
    const auto report = openReport();
    fillValid(*report);
    // Replacing the diagnostic file with a directory makes reading it fail, so this click must
    // send nothing and leave the button disabled.
    std::filesystem::remove(diagnosticFile());
    std::filesystem::create_directory(diagnosticFile());

    report->enviarButton->click();

    // The directory is removed again so it cannot block the second send.
    std::filesystem::remove(diagnosticFile());
    EXPECT_FALSE(report->enviarButton->isEnabled());
    // The next edit validates again; the report that then goes is the only one the service ever sees.
    type(report->descripcionTextField, ".");
    ASSERT_TRUE(report->enviarButton->isEnabled());
    report->enviarButton->click();
    ASSERT_TRUE(pumpUntil([&] { return !alerts->shown().empty(); }));
    // Only one request reached the service, so the first click sent nothing.
    EXPECT_EQ(service().requests().size(), 1u);
    EXPECT_EQ(alerts->shown().size(), 1u);
}

}  // namespace
