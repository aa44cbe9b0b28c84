// The alert as the user meets it: a real message box in its own nested event loop, answered by a key, the
// window's close or a button, and wide enough for its question.
#include <functional>
#include <memory>
#include <ostream>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "AlertDriver.h"
#include "platform/Alert.h"
#include "identity/IdentityTestEnvironment.h"
#include "platform/ManualRunLoop.h"
#include "platform/RunLoop.h"
#include "qt/QtAlertPresenter.h"

namespace {

// Buttons are indexed in the order added: 0 is "No, continuar" and 1 is "Sí, salir", the answers
// the cases expect.
Alert cancelQuestion() {
    Alert alert;
    alert.messageText = "¿Estás seguro de que deseas cancelar?";
    alert.informativeText = "Si sale se perderá la información introducida y no se enviará el mensaje.";
    alert.addButton("No, continuar");
    alert.addButton("Sí, salir");
    return alert;
}

void press(QMessageBox& box, Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    // The event is delivered to the box at once, not queued.
    QApplication::sendEvent(&box, &event);
}

struct AnswerCase {
    const char* name;
    // What the user does to the shown box; answer is the index present must return.
    std::function<void(QMessageBox&)> user;
    int answer;
};

void PrintTo(const AnswerCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class AlertPresenterFixture : public testing::Test {
protected:
    // The presenter's work during a test runs on this manual run loop; TearDown drains what is
    // left before handing back the shared identity environment's loop.
    void SetUp() override { RunLoop::setMain(&runLoop_); }
    void TearDown() override {
        runLoop_.runUntilIdle();
        RunLoop::setMain(&IdentityTestEnvironment::shared().runLoop());
    }

private:
    ManualRunLoop runLoop_;
};

class QtAlertPresenterTest : public AlertPresenterFixture, public testing::WithParamInterface<AnswerCase> {};

TEST_P(QtAlertPresenterTest, AnswersTheChosenButtonAndNoButtonForAnythingElse) {
    const AlertDriver driver(GetParam().user);
    QtAlertPresenter presenter;

    EXPECT_EQ(presenter.present(cancelQuestion()), GetParam().answer);
    // Without this, a matching answer could come from a box the driver never acted on.
    EXPECT_TRUE(driver.ran());
}

// Escape and closing the window both give Alert::noButton, while Return gives 0, the same as
// clicking the first button.
INSTANTIATE_TEST_SUITE_P(
    Cases, QtAlertPresenterTest,
    testing::Values(AnswerCase{"Escape", [](QMessageBox& box) { press(box, Qt::Key_Escape); },
                               Alert::noButton},
                    AnswerCase{"WindowClose", [](QMessageBox& box) { box.close(); }, Alert::noButton},
                    AnswerCase{"Enter", [](QMessageBox& box) { press(box, Qt::Key_Return); }, 0},
                    AnswerCase{"FirstButton",
                               [](QMessageBox& box) { AlertDriver::button(box, "No, continuar")->click(); }, 0},
                    AnswerCase{"SecondButton",
                               [](QMessageBox& box) { AlertDriver::button(box, "Sí, salir")->click(); }, 1}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// The lines the question takes in the box as shown.
int questionLines(QMessageBox& box) {
    // Qt gives the informative label this object name; a box without it counts 0 lines, which
    // fails the EXPECT_GT below.
    const auto* question = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!question) return 0;
    const QFontMetrics metrics(question->font());
    // Only the width limits wrapping; the 10000 px height leaves room for any number of lines. For
    // example, 3 wrapped lines at 17 px spacing give a height of 51 and 51 / 17 = 3.
    const QRect room(0, 0, question->contentsRect().width(), 10000);
    return metrics.boundingRect(room, Qt::TextWordWrap, question->text()).height() / metrics.lineSpacing();
}

using QtAlertPresenterLayoutTest = AlertPresenterFixture;

TEST_F(QtAlertPresenterLayoutTest, AQuestionUnderAShortTitleTakesAtMostTwoLines) {
    Alert quit;
    quit.messageText = "Salir";
    quit.informativeText = "¿Salir de la aplicación y desactivar los certificados?";
    quit.addButton("Salir");
    quit.addButton("Cancelar");
    int lines = 0;
    int width = 0;
    // Measures while the box is shown, then clicks Cancelar so that present returns.
    const AlertDriver driver([&](QMessageBox& box) {
        lines = questionLines(box);
        width = box.width();
        AlertDriver::button(box, "Cancelar")->click();
    });

    // The answer is ignored; only the layout measured inside the box matters.
    QtAlertPresenter().present(quit);

    ASSERT_TRUE(driver.ran());
    EXPECT_GT(lines, 0);
    EXPECT_LE(lines, 2) << "the question wraps on " << lines << " lines in " << width << " px";
}

}  // namespace
