#pragma once

#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

// Acts as the user on the next alert box that opens: a timer of the alert's own nested event loop looks for
// the box on every turn of the loop (it never waits for a time to pass) and hands it to the action once.
class AlertDriver {
public:
    explicit AlertDriver(std::function<void(QMessageBox&)> action) : timer_(std::make_unique<QTimer>()) {
        timer_->setInterval(0);
        QObject::connect(timer_.get(), &QTimer::timeout, [this, action = std::move(action)] {
            QMessageBox* box = openBox();
            if (!box) return;
            timer_->stop();
            ran_ = true;
            action(*box);
        });
        timer_->start();
    }

    bool ran() const { return ran_; }

    static QAbstractButton* button(QMessageBox& box, const char* title) {
        for (QAbstractButton* each : box.buttons())
            if (each->text() == QString::fromUtf8(title)) return each;
        return nullptr;
    }

private:
    static QMessageBox* openBox() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) return box;
        }
        return nullptr;
    }

    std::unique_ptr<QTimer> timer_;
    bool ran_ = false;
};
