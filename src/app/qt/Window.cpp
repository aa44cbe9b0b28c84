#include "qt/Window.h"

#include <QVBoxLayout>

Window::Window(std::shared_ptr<QWidget> contentViewController) : QWidget(nullptr, Qt::Window),
                                                                  content_(std::move(contentViewController)) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (content_) layout->addWidget(content_.get());
}

Window::~Window() {
    // The screen belongs to whoever holds it, never to the window that shows it.
    if (content_) content_->setParent(nullptr);
}
