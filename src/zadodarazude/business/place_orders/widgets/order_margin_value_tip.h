#pragma once

#include "business/place_orders/place_orders_session.h"

#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/symbol.h>

#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class PlaceOrdersItemModel;
class TextRunsLine;

// The line under a ticket's size that tells, before the order is sent, roughly what it is worth
// and how much margin it takes, in the account's currency: one value and margin for a market
// order, a sell column and a buy column for a limit or stop order without a side. It has no
// timer or subscription: its owner calls refresh on quotes and setOptions on new inputs, and
// the labels change in place. Shown only on the platform's own server and while the size is
// not 0. The size item outlives the tip. UI thread.
class OrderMarginValueTip final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QString symbolName;
        mds::OrderSide side = mds::OrderSide::na;
        PlaceOrdersItemModel *quantityModel = nullptr;  // size in lots
        std::optional<double> price;                    // a pending order's own price
        double initialMargin = 0;  // a percentage outside retail margin mode
        int lotSize = 0;
        std::optional<mds::OrderType> orderType;  // limit or stop: two columns
        int serverKind = 0;                       // 0: the platform's own server
    };

    struct Figures {
        std::pair<double, double> first{0, 0};   // (value, margin)
        std::pair<double, double> second{0, 0};  // the buy column of a two-column tip
        double price = 0;                        // the price the pools were asked with
        bool twoColumns = false;
    };

    explicit OrderMarginValueTip(Options options, PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                                 QWidget *parent = nullptr);

    void setOptions(Options options);
    void refresh();

    const Figures &figures() const { return _figures; }
    // The labels of the start column (first) and the end column: a value line over a margin
    // line. In the one-line view the end column's value line holds the margin.
    TextRunsLine *valueLabel(bool first) const { return first ? _firstValue : _secondValue; }
    TextRunsLine *marginLabel(bool first) const { return first ? _firstMargin : _secondMargin; }
    QString accountCurrency() const { return _accountCurrency; }

    // The figures of one build, as the tip shows them.
    static Figures compute(const Options &options, const PlaceOrdersSession *session, const mds::SymbolPtr &symbol);

private:
    void applyLook();
    static void showText(TextRunsLine *line, const QString &text);

    Options _options;
    PlaceOrdersSession *_session;
    QString _accountCurrency;
    mds::SymbolPtr _symbol;
    Figures _figures;
    TextRunsLine *_firstValue;
    TextRunsLine *_firstMargin;
    TextRunsLine *_secondValue;
    TextRunsLine *_secondMargin;
    QWidget *_secondColumn;
};
