#pragma once

#include "business/diagnostics/diag_format.h"

#include <QAbstractTableModel>

#include <vector>

// The diagnostics page's message table: the newest rows of the journal, oldest at the top,
// texts built when a cell is asked for (only visible rows are). UI thread.
class DiagMessagesModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { kTime, kDirection, kType, kSizes, kHex, kJson, kColumnCount };
    enum Role { RawRole = Qt::UserRole + 1, InboundRole };

    explicit DiagMessagesModel(int maxRows, QObject *parent = nullptr);

    // Takes the newest maxRows of rows (oldest first); one reset per rebuild.
    void setRows(const std::vector<diag::Row> &rows);
    const diag::Row &rowAt(int row) const { return _rows.at(size_t(row)); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    int _maxRows;
    std::vector<diag::Row> _rows;
};

// A two-column table of labelled values (the online user, the session groups, the counters).
class DiagItemsModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Item {
        QString label;
        QString value;
        bool heading = false;  // a group's title bar
    };
    using QAbstractTableModel::QAbstractTableModel;

    void setItems(std::vector<Item> items);
    const std::vector<Item> &items() const { return _items; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<Item> _items;
};
