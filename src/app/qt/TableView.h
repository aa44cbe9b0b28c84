#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

class TableView;

// Answers how many rows a table has and the view of each row.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRows(TableView* tableView) = 0;
    // None leaves the row empty.
    virtual QWidget* tableView(TableView* tableView, int row) = 0;
};

// A list of row views, one under the other, rebuilt from its data source on reloadData(). Row views are
// made by identifier: an interface file names the cell a table holds in the table's "cellIdentifier"
// property, and the application registers, once, how a cell of each identifier is made.
class TableView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString cellIdentifier READ cellIdentifier WRITE setCellIdentifier)
public:
    using CellMaker = std::function<QWidget*()>;

    explicit TableView(QWidget* parent = nullptr);

    static void registerCell(const std::string& identifier, CellMaker maker);

    void setDataSource(TableViewDataSource* dataSource);
    void setDelegate(TableViewDataSource* delegate) { setDataSource(delegate); }
    TableViewDataSource* dataSource() const { return dataSource_; }

    QString cellIdentifier() const { return cellIdentifier_; }
    void setCellIdentifier(const QString& identifier) { cellIdentifier_ = identifier; }

    // A new cell view of the identifier when this table holds such a cell; none otherwise.
    QWidget* makeView(const std::string& identifier);
    void reloadData();
    int numberOfRows() const { return static_cast<int>(rows_.size()); }
    // The row's view, or none.
    QWidget* view(int row) const;

private:
    static std::map<std::string, CellMaker>& cellMakers();
    void clearRows();
    void placeRowsInFocusChain();

    QString cellIdentifier_;
    TableViewDataSource* dataSource_ = nullptr;
    std::vector<QPointer<QWidget>> rows_;
};
