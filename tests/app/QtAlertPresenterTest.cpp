// The desktop's alert as the user sees it: a question beside a short title fits on one or two lines.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/Alert.h"
#include "qt/QtAlertPresenter.h"

namespace {

struct Shown {
    int width = 0;
    int lines = 0;
};

// Presents the alert, measures the box once it is on screen and answers it with its first button.
Shown presentAndMeasure(const Alert& alert) {
    Shown shown;
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        const auto* question = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        if (question) {
            const QFontMetrics metrics(question->font());
            const QRect room(0, 0, question->contentsRect().width(), 10000);
            const QRect text = metrics.boundingRect(room, Qt::TextWordWrap, question->text());
            shown.lines = text.height() / metrics.lineSpacing();
        }
        shown.width = box->width();
        box->buttons().constFirst()->click();
    });
    QtAlertPresenter().present(alert);
    return shown;
}

TEST(QtAlertPresenter, AQuestionUnderAShortTitleTakesAtMostTwoLines) {
    Alert quit;
    quit.alertStyle = Alert::Style::warning;
    quit.messageText = "Salir";
    quit.informativeText = "¿Salir de la aplicación y desactivar los certificados?";
    quit.addButton("Salir");
    quit.addButton("Cancelar");

    const Shown shown = presentAndMeasure(quit);

    ASSERT_GT(shown.lines, 0) << "the alert was not shown";
    EXPECT_LE(shown.lines, 2) << "the question wraps on " << shown.lines << " lines in " << shown.width << " px";
}

}  // namespace
