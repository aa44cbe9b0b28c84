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
    const std::string qualified = metaObject()->className();
    std::string name;
    for (std::size_t at = 0; at < qualified.size(); ++at) {
        const bool separator = qualified.compare(at, 2, "::") == 0;
        name += separator ? '.' : qualified[at];
        if (separator) ++at;
    }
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
