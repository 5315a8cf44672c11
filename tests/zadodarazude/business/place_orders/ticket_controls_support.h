/*
 * Builds an in-process trading session for widget tests and cleans up the process-wide state it
 * touches. The constructor installs the clock, resets the tap debounce and the texts, creates the
 * client with its pools, then publishes one quoted symbol both as a plain symbol and as a market
 * watch row. Controls reach this through the session interface, whose answers are read from public
 * fields at each call, so a test can change a field midway and the next call sees it. The
 * destructor undoes the shared parts, so two of these should not be alive together.
 */
#pragma once

#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/place_orders_session.h"
#include "foundation/languages/message_tables.h"
#include "platform/system_utils.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/clock.h>

#include <QDir>
#include <QImage>
#include <QString>

#include <memory>

namespace ticketcontrols {

// The ticket controls' world without a server: a signed-in client whose pools hold one dollar
// account, one EUR/USD symbol (5 price decimals, 4 pip decimals, lots of 100,000) quoted
// 1.1000 / 1.1002 in the pools and in its market watch row, the texts the controls show, and
// a test clock for the tap window. Everything is put back at the end.
struct Desk final : PlaceOrdersSession {
    static inline const QString kAccount = QStringLiteral("1001");
    static inline const QString kSymbol = QStringLiteral("EUR/USD");

    explicit Desk(bool withAccount = true)
    {
        clock.install();
        // The debounce state is static and would outlive a test, so it is cleared at both ends:
        // taps made under one test clock must not count against those made under the next.
        SystemUtils::resetDebounce();
        MessageTables::instance().reset();
        MessageTables::instance().add(QStringLiteral("en_US"),
                                      {{"if_done", "If done"},
                                       {"stop_loss", "Stop loss"},
                                       {"take_profit", "Take profit"},
                                       {"est_loss", "Est. loss"},
                                       {"est_profit", "Est. profit"},
                                       {"wallet_value_value", "Value"},
                                       {"wallet_subtitle_margin", "Margin"}});
        // The factory at the end makes a RavlenAMS for whatever kind is asked for, which is what
        // the cast in pools() relies on.
        biz = std::make_unique<mds::RavlenClientBiz>(
            nullptr, mds::ClientAppType::ravlen7Win, false, true, nullptr, nullptr, false, 0, 0, nullptr,
            QStringLiteral("localhost:1"), kAccount,
            [](int kind) -> std::unique_ptr<mds::AccountPools> { return std::make_unique<ams::RavlenAMS>(kind); });
        // Without the account the client still exists and signedIn stays true, which gives a
        // signed-in session whose pools were handed no account information.
        if (withAccount) {
            mds::AccountInfo info;
            info.login = kAccount;
            info.setting.settlCurrency = QStringLiteral("USD");
            info.setting.marginRates.required = 0.01;
            info.value.balance = 1e6;
            pools().onAccountInfo(info);
        }
        symbol = std::make_shared<mds::Symbol>();
        symbol->code = kSymbol;
        symbol->baseCcy = QStringLiteral("EUR");
        symbol->termCcy = QStringLiteral("USD");
        symbol->secType = mds::SecurityType::FOR;
        symbol->lotSize = 100000;
        symbol->priceDecimals = 5;
        symbol->pip = 4;
        row = SymbolModel::fromSym(symbol);
        // Needs both the symbol and its row, as it writes through the two pointers; the row enters
        // the shared map already priced.
        quote(1.1000, 1.1002);
        symbolMap().set(kSymbol, row);
    }
    ~Desk() override
    {
        symbolMap().clear();
        MessageTables::instance().reset();
        SystemUtils::resetDebounce();
    }

    // Writes the same prices to the symbol and to the row, so a control reading either one sees
    // the same quote.
    void quote(double bid, double ask)
    {
        symbol->bid = bid;
        symbol->ask = ask;
        row->setBid(bid);
        row->setAsk(ask);
    }
    ams::RavlenAMS &pools() const { return *static_cast<ams::RavlenAMS *>(biz->ams()); }

    OrderSessionSnapshot current() const override
    {
        // When signedIn is false the snapshot keeps its defaults. The client pointer is borrowed
        // from biz and must not be used after the Desk is gone.
        OrderSessionSnapshot now;
        if (signedIn) {
            now.client = biz.get();
            now.account = kAccount;
        }
        return now;
    }
    bool isOrderConfirm() override { return false; }
    bool isTradeByLots() override { return true; }
    bool canUpdate() const override { return true; }
    bool signInComplete() const override { return true; }
    mds::ExecutionMode executionMode() const override { return mode; }
    mds::SymbolPtr symbolByName(const QString &name) const override
    {
        // Only the exact code matches: "EUR/USD" gives the symbol, "EURUSD" gives null, and so
        // does any name once knowsSymbol is false.
        return knowsSymbol && name == symbol->code ? symbol : nullptr;
    }
    mds::SymbolPtr symbolByFullName(const QString &name) const override { return symbolByName(name); }
    int priceIncrement() const override { return increment; }
    bool retailMarginMode() const override { return retail; }
    bool guardMarketableOrder() const override { return guard; }
    std::optional<bool> backOfficeSignedIn() const override { return backOffice; }

    // Declared first and so destroyed last, after the client, symbol and row.
    mds::ManualClock clock;
    std::unique_ptr<mds::RavlenClientBiz> biz;
    mds::SymbolPtr symbol;
    SymbolModelPtr row;
    int increment = 1;
    bool retail = false;
    bool guard = false;
    bool signedIn = true;
    bool knowsSymbol = true;
    std::optional<bool> backOffice;
    mds::ExecutionMode mode = mds::ExecutionMode::na;
};

inline void saveShot(const QImage &image, const QString &name)
{
    // The temporary directory is the fallback when the variable is not set.
    const QString dir = qEnvironmentVariable("RAVLEN_SHOT_DIR", QDir::tempPath());
    image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace ticketcontrols
