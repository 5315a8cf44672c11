#pragma once

#include "foundation/utils/observable.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/business/symbol_table.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace mds {
struct ChartBarUpd;
}

// Marker of the market watch's row and list models; it declares nothing.
class TradeSymbolInterface
{
public:
    virtual ~TradeSymbolInterface() = default;
};

// Direction of a price cell.
enum class PriceType { none, up, down };

class SymbolModel;

// A text of a symbol made from the figures the last quote left. The secondary texts (change,
// spread, the day's limits), which only the expanded row and the editors beside it show, are
// made at once while something follows them and otherwise when read: most symbols are never
// expanded, and their texts would change with every quote unseen. A price cell's text is made
// when read, followed or not: a quote stores its figure and marks the text, and its followers
// are told of each new figure and take the text when they read it (the list at its next
// frame). Read, or followed again, it is the text the last figures make, as if it had been made
// with them.
class SymbolText final : public ObservableBase
{
public:
    explicit SymbolText(QString initial) : _value(std::move(initial)) {}

    const QString &value() const
    {
        if (_pending)
            _catchUp();
        return _value;
    }
    const QString &operator()() const { return value(); }
    void set(QString value);

private:
    friend class SymbolModel;
    friend class SymbolPrice;
    // Which of its owner's texts this is, so which one _catchUp makes.
    enum class Kind : quint8 { trend, spread, low, high, bid, ask };

    void _catchUp() const;
    // Shows text (sharing its buffer, or copying the characters into this one's own), telling
    // the followers of a change only when asked.
    void _show(const QString &text, bool tell);
    void _showCopy(const QString &text, bool tell);

    mutable QString _value;
    mutable bool _pending = false;
    // A price cell's text is (or, pending, will be) the one its figure makes; false once set by
    // hand, so that the next quote shows its figure even when it is the same one.
    bool _fromFigure = false;
    Kind _kind = Kind::trend;
    // The decimals of a price cell's figure (SymbolPrice::_figure), here where it takes no room.
    qint32 _decimals = 0;
    SymbolModel *_owner = nullptr;
};

// One price cell of a row: the direction as last computed, and the observables the views draw.
// A quote's price is shown from its figure (the owner's update step stores it, its
// updateMarketData step marks the text); a text given by hand in price is shown at update().
class SymbolPrice final
{
public:
    SymbolPrice();
    SymbolPrice(const SymbolPrice &) = delete;
    SymbolPrice &operator=(const SymbolPrice &) = delete;

    PriceType priceType = PriceType::none;
    QString price = QStringLiteral("--");
    Observable<QString> iconName;
    SymbolText priceText{QStringLiteral("--")};

    void update();
    QString priceTypeIconName() const;

private:
    friend class SymbolModel;
    // update() in the theme dark tells.
    void _update(bool dark);

    // The figure priceText shows, or will show when read, with its decimals (see
    // SymbolText::_fromFigure).
    double _figure = 0;
};

// The icon addresses of a row: one icon, or the pair of a currency pair's two currencies.
class SymbolImage final
{
public:
    bool isSingleIcon = false;
    QString firstIconUrl;
    QString secondIconUrl;
    QString baseCcy;
    QString termCcy;
    int profitMode = 0;
    mds::SecurityType secType = mds::SecurityType::na;
    qint64 secSubType = -1;

    void setImageName(const QString &name);
    // (single, first, second).
    static std::tuple<bool, QString, QString> splitCurrencies(const QString &name, QString baseCcy, int profitMode,
                                                              const QString &termCcy);
    // https://<resolved IP or host>/webtrader/symbol_icons/
    static QString iconBase();
    // The icon of name under iconBase(): the name is one path segment, percent-encoded, so a
    // "#", "?" or "/" in it stays part of the file name.
    static QString iconAddress(const QString &name);
    // The host name the icon server's certificate must name when address dials the user's
    // resolved IP address in its place; empty otherwise.
    static QString iconVerifyName(const QString &address);
};

// One level of a depth book as shown.
class DepthModel final
{
public:
    QString priceText;
    QString sizeText;
    QString maker;
    double size = 0;

    static QString formatSize(int decimals, double size);
    static QString trimTrailingZeros(const QString &text);
    void _applyFromSym(const mds::MDEntry &entry, std::optional<int> priceDecimals, std::optional<int> qtyDecimals);
    QString toString() const;

private:
    // The figures the two texts were last made from: a level-2 quote mostly repeats a level, and
    // a changed text is written into the level's own buffer, so a quote rarely allocates.
    static constexpr int kNotShown = -2147483647 - 1;
    double _shownPrice = 0;
    double _shownSize = 0;
    int _shownPriceDecimals = kNotShown;
    int _shownQtyDecimals = kNotShown;
};

// One snapshot of a depth book.
struct Market
{
    std::vector<DepthModel> asks;
    std::vector<DepthModel> bids;
    std::optional<QDateTime> time;
};

// The observable price model of one symbol: the market watch keeps one per symbol in
// symbolMap, and other screens build their own. Fields change through update(), the price
// setters and the daily-bar calls; the observables follow only at updateMarketData(), so a
// quote shows once its handler has called both. UI thread.
class SymbolModel final : public TradeSymbolInterface
{
public:
    SymbolModel();
    SymbolModel(const SymbolModel &) = delete;
    SymbolModel &operator=(const SymbolModel &) = delete;

    static std::shared_ptr<SymbolModel> fromSym(const mds::SymbolPtr &symbol);

    // What the symbol is.
    mds::SymbolPtr symbol;
    int dec = 0;
    int pip = 0;
    std::optional<int> qtyDec;
    std::optional<QString> symbolName;
    std::optional<int> secType;
    std::optional<double> lotSize;
    std::optional<QString> secTypeStr;
    std::optional<QString> symbolGroup;
    std::optional<int> symbolGroupIndex;
    SymbolImage symbolImage;

    // The day's figures as the last quote and daily bar left them.
    std::optional<double> high;
    std::optional<double> low;
    double quoteBid = 0;
    std::optional<double> open;
    std::optional<double> close;
    std::optional<double> dailyBarClose;
    std::optional<QDateTime> dailyBarTime;

    // What the views show.
    SymbolPrice askPrice;
    SymbolPrice bidPrice;
    SymbolPrice rateModel;
    SymbolText trendText{QStringLiteral("--")};
    SymbolText priceDifferenceText{QStringLiteral("0.0")};
    SymbolText lowText{QStringLiteral("--")};
    SymbolText highText{QStringLiteral("--")};

    // The row's state in the list.
    bool isExpanded = false;
    bool isUsed = true;
    Observable<bool> isRemoving{false};

    double bid() const { return _bid; }
    double ask() const { return _ask; }
    void setBid(double price);
    void setAsk(double price);

    void update(const mds::MarketData &quote);
    void updateMarketData();
    // update() then updateMarketData(), as one step for a quote.
    void applyQuote(const mds::MarketData &quote);
    void updateBSObs();

    QString highPrice() const;
    QString lowPrice() const;
    QString priceDifference() const;
    std::optional<double> trendValue() const;

    void openClosePrice(std::optional<double> reference, double price);
    void updateDailyChange(const mds::ChartBarUpd &update);
    void clearDailyChange();
    double getBodLimitPriceBySlippage(mds::OrderSide side, double slippage) const;

    // The name under which the row is kept: an empty text when it has none.
    QString name() const { return symbolName.value_or(QString()); }
    // The row's place in the symbol dictionary; rows without one sort last.
    qint64 dictIndex() const;

    static QString _signedChangeText(int decimals, double value, bool preserveSign = false);
    static QString _percentText(std::optional<double> reference, double change);

private:
    // A text kept with the figures it was made from. Most quotes repeat the figures of the
    // secondary texts (high, low, spread, the change of a quiet symbol), and a text made again
    // from the same figures is the same text, so only a changed figure builds one.
    struct KeptText {
        std::array<quint64, 4> key{};
        bool valid = false;
        QString text;

        bool holds(const std::array<quint64, 4> &figures) const { return valid && key == figures; }
        void keep(const std::array<quint64, 4> &figures)
        {
            key = figures;
            valid = true;
        }
    };

    // The figures the deferred texts are made from, as the last quote left them.
    struct TrendFigures {
        std::optional<double> change;
        std::optional<double> reference;
        int decimals = 0;
    };
    struct SpreadFigures {
        bool none = true;
        double spread = 0;
    };
    // A day's low or high: the label is kept as translated for the language the quote found.
    struct LimitFigures {
        double price = 0;
        quint64 generation = 0;
        QString label;
        int decimals = 0;
        bool shows = false;
        bool translated = false;
    };

    // A text read while pending is made here.
    friend class SymbolText;

    // Makes text from the figures the last quote left, telling its followers only when asked.
    void _make(SymbolText &text, bool tell);
    void _makeTrendText(SymbolText &text, bool tell);
    void _makePriceText(const SymbolPrice &cell, SymbolText &text, bool tell);
    void _showPrice(SymbolPrice &cell, double price, bool dark);
    void _makeSpreadText(SymbolText &text, bool tell);
    void _makeLowText(SymbolText &text, bool tell) { _makeLimitText(text, _low, _lowFigures, tell); }
    void _makeHighText(SymbolText &text, bool tell) { _makeLimitText(text, _high, _highFigures, tell); }
    void _makeLimitText(SymbolText &text, KeptText &kept, const LimitFigures &figures, bool tell);
    void _showLimit(SymbolText &text, LimitFigures &figures, const std::optional<double> &price, const QString &key);
    // The day's reference and the price the change is taken at, as the quote left them: the
    // change cell and the change text both start from them.
    struct DayFigures {
        std::optional<double> reference;
        std::optional<double> change;
    };

    void _setPrice(SymbolPrice &cell, double previous, double price);
    DayFigures _update(const mds::MarketData &quote);
    void _updateRateModel(const DayFigures &day);
    void _updateTrendValue();
    void _showQuote(const DayFigures &day);
    void _showTrend(const DayFigures &day);
    DayFigures _dayFigures() const { return {_reference(), _changeClose()}; }
    std::optional<double> _reference() const;
    std::optional<double> _changeClose() const;
    std::optional<double> _dailyChange() const { return _dailyChange(_dayFigures()); }
    static std::optional<double> _dailyChange(const DayFigures &day);
    double _spreadValue() const;
    const QString &_keptPercentText(std::optional<double> reference, double change);

    double _bid = 0;
    double _ask = 0;
    SpreadFigures _spreadFigures;
    TrendFigures _trendFigures;
    LimitFigures _lowFigures;
    LimitFigures _highFigures;
    KeptText _percent;
    KeptText _trend;
    KeptText _high;
    KeptText _low;
    KeptText _spread;
};

using SymbolModelPtr = std::shared_ptr<SymbolModel>;

// The application-wide map from symbol name to the market watch's row. Writing an entry
// tells the listeners once for that entry. UI thread.
class SymbolMap final : public QObject
{
    Q_OBJECT
public:
    static SymbolMap &instance();

    SymbolModel *find(const QString &name) const
    {
        const auto it = _rows.constFind(name);
        return it == _rows.constEnd() ? nullptr : it->get();
    }
    // The row kept under the symbol's name, as find(symbol.code). A quote names its symbol by
    // the dictionary's object, so the row found for that object is remembered, by the symbol's
    // place, until the map changes.
    SymbolModel *find(const mds::Symbol &symbol);
    SymbolModelPtr value(const QString &name) const { return _rows.value(name); }
    void set(const QString &name, SymbolModelPtr row);
    void clear();
    int size() const { return int(_rows.size()); }
    bool isEmpty() const { return _rows.isEmpty(); }
    void reserve(qsizetype count) { _rows.reserve(count); }

signals:
    void entryChanged(const QString &name);
    void cleared();

private:
    // A row found for a symbol object, with the name buffer it was found by: a symbol given
    // another name is looked up by that name again.
    struct Found {
        SymbolModel *row = nullptr;
        const QChar *code = nullptr;
        qsizetype codeSize = 0;
    };

    QHash<QString, SymbolModelPtr> _rows;
    mds::SymbolTable<Found> _bySymbol;
};

inline SymbolMap &symbolMap() { return SymbolMap::instance(); }

// The decimals allowed when a size is typed for a symbol.
class SymbolUtils final
{
public:
    SymbolUtils() = delete;
    static int calSizeMaxDecimalBySymbol(const mds::Symbol *symbol);
};
