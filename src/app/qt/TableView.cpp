#include "qt/TableView.h"

#include <memory>

#include <QVBoxLayout>

#include "qt/DeferredRelease.h"

TableView::TableView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
}

std::map<std::string, TableView::CellMaker>& TableView::cellMakers() {
    static std::map<std::string, CellMaker> makers;
    return makers;
}

void TableView::registerCell(const std::string& identifier, CellMaker maker) {
    cellMakers()[identifier] = std::move(maker);
}

void TableView::setDataSource(TableViewDataSource* dataSource) {
    const bool first = dataSource_ == nullptr && dataSource != nullptr;
    dataSource_ = dataSource;
    // A table asks for its rows once it has someone to ask, as it does when it first shows.
    if (first) reloadData();
}

QWidget* TableView::makeView(const std::string& identifier) {
    if (cellIdentifier_.toStdString() != identifier) return nullptr;
    const auto maker = cellMakers().find(identifier);
    return maker == cellMakers().end() ? nullptr : maker->second();
}

void TableView::reloadData() {
    clearRows();
    if (!dataSource_) return;
    const int count = dataSource_->numberOfRows(this);
    auto* rows = static_cast<QVBoxLayout*>(layout());
    for (int row = 0; row < count; ++row) {
        QWidget* view = dataSource_->tableView(this, row);
        rows_.emplace_back(view);
        if (!view) continue;
        rows->insertWidget(rows->count() - 1, view);
        view->show();
    }
    placeRowsInFocusChain();
}

// Rows are made after the screen's own controls, so Tab would reach them last; they go where the table
// stands, after the control that comes before it.
void TableView::placeRowsInFocusChain() {
    QWidget* previous = previousInFocusChain();
    while (previous != this && (previous->focusPolicy() == Qt::NoFocus || isAncestorOf(previous)))
        previous = previous->previousInFocusChain();
    if (previous == this) return;
    for (const auto& row : rows_) {
        if (!row) continue;
        for (QWidget* control : row->findChildren<QWidget*>()) {
            if (!(control->focusPolicy() & Qt::TabFocus)) continue;
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
}

QWidget* TableView::view(int row) const {
    return row >= 0 && row < numberOfRows() ? rows_[static_cast<std::size_t>(row)].data() : nullptr;
}

void TableView::clearRows() {
    // A row may be handling a click of its own, waiting in an alert: it leaves the table at once, and goes
    // once that handler has returned.
    for (const auto& row : rows_) {
        if (!row) continue;
        layout()->removeWidget(row);
        row->hide();
        row->setParent(nullptr);
        DeferredRelease::release(std::shared_ptr<QWidget>(row.data()));
    }
    rows_.clear();
}
