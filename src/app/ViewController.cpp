#include "ViewController.h"

#include <QMetaObject>

#include "CellViews.h"

namespace Vantreo {

ViewController::ViewController() { registerCellViews(); }

ViewController::~ViewController() = default;

QWidget* ViewController::view() {
    if (!viewLoaded_) {
        viewLoaded_ = true;
        loadView();
        viewDidLoad();
    }
    return this;
}

std::string ViewController::runtimeClassName() const {
    std::string name = metaObject()->className();
    for (auto at = name.find("::"); at != std::string::npos; at = name.find("::", at + 1)) name.replace(at, 2, ".");
    return name;
}

void ViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    view();
    viewDidAppear();
}

void ViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    viewDidDisappear();
}

}  // namespace Vantreo
