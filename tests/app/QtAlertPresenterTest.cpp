// The alert as the user meets it: a real message box in its own nested event loop, answered by a key, the
// window's close or a button.
#include <functional>
#include <memory>
#include <ostream>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "AlertDriver.h"
#include "platform/Alert.h"
#include "identity/IdentityTestEnvironment.h"
#include "platform/ManualRunLoop.h"
#include "platform/RunLoop.h"
#include "qt/QtAlertPresenter.h"

namespace {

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
    QApplication::sendEvent(&box, &event);
}

struct AnswerCase {
    const char* name;
    std::function<void(QMessageBox&)> user;
    int answer;
};

void PrintTo(const AnswerCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class QtAlertPresenterTest : public testing::TestWithParam<AnswerCase> {
protected:
    void SetUp() override { RunLoop::setMain(&runLoop_); }
    void TearDown() override {
        runLoop_.runUntilIdle();
        RunLoop::setMain(&IdentityTestEnvironment::shared().runLoop());
    }

private:
    ManualRunLoop runLoop_;
};

TEST_P(QtAlertPresenterTest, AnswersTheChosenButtonAndNoButtonForAnythingElse) {
    const AlertDriver driver(GetParam().user);
    QtAlertPresenter presenter;

    EXPECT_EQ(presenter.present(cancelQuestion()), GetParam().answer);
    EXPECT_TRUE(driver.ran());
}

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

}  // namespace
