#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QSystemTrayIcon;

// The button of the tray item: an image and a target-action pair. A click, by the user or in code, invokes
// the action (a slot name of the target) on the target.
class StatusBarButton : public QObject {
    Q_OBJECT
public:
    explicit StatusBarButton(QSystemTrayIcon* icon);

    void setImage(const QIcon& image);
    QIcon image() const;
    void setTarget(QObject* target) { target_ = target; }
    QObject* target() const { return target_; }
    void setAction(const std::string& action) { action_ = action; }
    const std::string& action() const { return action_; }

    void performClick();
    // Where the icon is on the screen. A status notifier host does not tell, nor does Qt pass on the point
    // it gives with a click: there it is where the pointer was at the last click, and empty before one.
    QRect bounds() const;
    std::string description() const;

private:
    QSystemTrayIcon* icon_;
    QPointer<QObject> target_;
    std::string action_;
    std::optional<QPoint> clickPoint_;
};

// The application's item in the panel's tray (the freedesktop status notifier or the X11 system tray).
class StatusItem : public QObject {
    Q_OBJECT
public:
    static constexpr int variableLength = -1;

    explicit StatusItem(int length);
    ~StatusItem() override;

    StatusBarButton* button() const { return button_.get(); }
    bool isVisibleInTray() const;
    // Whether the desktop shows a tray (an X11 system tray or a status notifier host) at all.
    static bool isTrayAvailable();
    std::string description() const;

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<StatusBarButton> button_;
};
