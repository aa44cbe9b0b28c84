#pragma once

#include <memory>
#include <string>

#include <QRect>
#include <QWidget>

// A frameless panel that shows one screen beside the tray icon. Transient: it closes when the user clicks
// anywhere else or presses Escape, and keeps its screen for the next time it is shown.
class Popover : public QWidget {
    Q_OBJECT
public:
    enum class Behavior { applicationDefined = 0, transient = 1 };

    Popover();
    ~Popover() override;

    void setBehavior(Behavior behavior);
    Behavior behavior() const { return behavior_; }
    // Drawn without the arrow that points at the anchor.
    void setShouldHideAnchor(bool hide) { shouldHideAnchor_ = hide; }
    bool shouldHideAnchor() const { return shouldHideAnchor_; }

    // The screen shown; the popover never owns it, it only holds it while it is the content.
    void setContentViewController(std::shared_ptr<QWidget> content);
    std::shared_ptr<QWidget> contentViewController() const { return content_; }

    // Shows the panel next to the anchor (global coordinates) on the given edge; an empty anchor places it
    // in the corner of the primary screen where trays usually are.
    void show(const QRect& anchor, Qt::Edge preferredEdge);
    bool isShown() const { return isVisible(); }

    std::string description() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place(const QRect& anchor);

    Behavior behavior_ = Behavior::applicationDefined;
    bool shouldHideAnchor_ = false;
    std::shared_ptr<QWidget> content_;
};
