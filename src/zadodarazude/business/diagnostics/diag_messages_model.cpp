/*
 * Serves two read-only tables from vectors that are replaced as a whole. setRows and setItems swap
 * the vector inside a model reset, so an attached view drops its old indexes and asks for the
 * cells again through data. The message model formats a cell from its stored diag::Row on request,
 * while the item model hands out strings made beforehand.
 */
#include "diag_messages_model.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

DiagMessagesModel::DiagMessagesModel(int maxRows, QObject *parent) : QAbstractTableModel(parent), _maxRows(maxRows) {}

void DiagMessagesModel::setRows(const std::vector<diag::Row> &rows)
{
    beginResetModel();
    // The tail is kept, since the newest rows come last: with a limit of 300 and 1000 rows given,
    // rows 700 to 999 stay. A negative limit counts as 0 and empties the table.
    const size_t keep = std::min(rows.size(), size_t(std::max(0, _maxRows)));
    _rows.assign(rows.end() - std::ptrdiff_t(keep), rows.end());
    endResetModel();
}

int DiagMessagesModel::rowCount(const QModelIndex &parent) const
{
    // Qt asks with a valid parent for the children of a cell, and a flat table must answer 0.
    return parent.isValid() ? 0 : int(_rows.size());
}

int DiagMessagesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant DiagMessagesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(_rows.size()))
        return {};
    const diag::Row &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case kTime: return row.timeText();
        case kDirection: return row.inbound ? QStringLiteral("in") : QStringLiteral("out");
        case kType: return row.typeText();
        case kSizes: return row.sizesText();
        case kHex: return row.hexText();
        case kJson: return row.json;
        default: return {};
        }
    case Qt::FontRole: {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The direction column alone is bold; the fixed-width font holds for the whole table.
        font.setBold(index.column() == kDirection);
        return font;
    }
    case Qt::BackgroundRole:
        // The tint of raw rows takes the place of the striping below, at 12 percent opacity so
        // that the text stays readable.
        if (row.raw) {
            QColor tint = QGuiApplication::palette().color(QPalette::Highlight);
            tint.setAlphaF(0.12);
            return tint;
        }
        return QGuiApplication::palette().color(index.row() % 2 ? QPalette::AlternateBase : QPalette::Base);
    case Qt::ForegroundRole:
        if (index.column() == kHex || (row.raw && index.column() == kType))
            return QGuiApplication::palette().color(QPalette::Highlight);
        if (index.column() == kDirection)
            return QGuiApplication::palette().color(row.inbound ? QPalette::Link : QPalette::LinkVisited);
        return {};
    case Qt::ToolTipRole:
        // The hint belongs to the time cell because the page copies a row when that cell is
        // clicked.
        return index.column() == kTime ? QStringLiteral("copy") : QVariant();
    case RawRole: return row.raw;
    case InboundRole: return row.inbound;
    default: return {};
    }
}

QVariant DiagMessagesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The order must follow the Column enum, whose values index this array.
    static const char *const names[kColumnCount] = {"time", "in/out", "msg type", "JSON/wire/ratio", "on the wire", "JSON"};
    return section >= 0 && section < kColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

void DiagItemsModel::setItems(std::vector<Item> items)
{
    beginResetModel();
    _items = std::move(items);
    endResetModel();
}

int DiagItemsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_items.size());
}

int DiagItemsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant DiagItemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(_items.size()))
        return {};
    const Item &item = _items[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? item.label : item.value;
    // A heading is bold in both columns, as the column is not looked at here.
    if (role == Qt::FontRole && item.heading) {
        QFont font;
        font.setBold(true);
        return font;
    }
    return {};
}
