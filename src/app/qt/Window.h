#pragma once

#include <memory>

#include <QWidget>

// A top-level window showing one screen. It holds its screen while it lives, stays on screen whoever else
// lets go of it, and goes away when the user closes it.
class Window : public QWidget {
    Q_OBJECT
public:
    explicit Window(std::shared_ptr<QWidget> contentViewController);
    ~Window() override;

    std::shared_ptr<QWidget> contentViewController() const { return content_; }

private:
    std::shared_ptr<QWidget> content_;
};
