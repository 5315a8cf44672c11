#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QListView;
class QValidator;

// The items of a pick list with their folded forms prepared once, so a keystroke only runs
// substring checks (the symbol lists hold thousands of names). Gives the same answers as
// SearchResultUtils::getSearchResultStatusByKeyword with lower-case folding. No widgets.
class ListSearchFilter final
{
public:
    using DisplayName = std::function<QString(const QString &)>;

    explicit ListSearchFilter(QStringList items, DisplayName displayName = {});

    const QStringList &items() const { return _items; }
    QString displayText(int index) const;
    // Indexes into items() of the matches, in item order.
    std::vector<int> filter(const QString &keyword) const;
    // The index of the first item equal to item, or -1.
    int indexOfFirst(const QString &item) const { return _items.indexOf(item); }

private:
    struct Folded {
        QString text;
        QStringList withoutSeparator;  // one entry per separator the text holds, each removed alone
    };
    static Folded fold(const QString &text);
    static bool matches(const Folded &folded, const QString &keyword);

    QStringList _items;
    QStringList _displayNames;  // empty without a display-name function
    std::vector<Folded> _foldedItems;
    std::vector<std::optional<Folded>> _foldedAliases;  // none where the alias equals the item
};

// The rows a ListSearchWidget shows: indexes of the filter's matches. No widgets.
class ListSearchModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IsCurrentRole = Qt::UserRole + 1, ItemIndexRole };

    ListSearchModel(const ListSearchFilter &filter, std::optional<QString> current, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setKeyword(const QString &keyword);
    // The item of a row, by index in the full item list.
    int itemIndex(int row) const { return _rows.at(std::size_t(row)); }

private:
    const ListSearchFilter &_filter;
    std::optional<QString> _current;
    std::vector<int> _rows;
};

// The small pop-up pick list with a search field of the symbol selectors and the account list:
// typing narrows the list, a click reports the picked item's index in the full item list. The
// opener closes it. UI thread.
class ListSearchWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QStringList items;
        std::optional<QString> currentItem;
        ListSearchFilter::DisplayName displayName;
        std::function<void(int)> onPick;
        QValidator *inputFormatter = nullptr;  // taken over by the widget
        int width = 126;
        int height = 240;
    };

    explicit ListSearchWidget(Options options, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return _field; }
    QListView *list() const { return _list; }
    const ListSearchModel &model() const { return *_model; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    ListSearchFilter _filter;
    std::function<void(int)> _onPick;
    ListSearchModel *_model;
    QLineEdit *_field;
    QListView *_list;
};
