/*
 * Gives the tests of these controls a known set of texts and settings, a symbol with ready-made
 * limits and a place to save pictures. Environment works through process-wide singletons, so a
 * test builds it before its widgets and keeps it until they are gone.
 */
#pragma once

#include "foundation/languages/message_tables.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/symbol.h>

#include <QDir>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace controlstest {

// The texts the size messages use, the mode and no last traded size; all put back at the end.
struct Environment
{
    explicit Environment(bool byLots = true)
    {
        MessageTables::instance().reset();
        MessageTables::instance().add(
            QStringLiteral("en_US"),
            {{"lot", "lot"},
             {"lots", "lots"},
             {"trading_lot", "Lots"},
             {"trading_quantity", "Quantity"},
             {"trading_reminder_content_too_less", "The %s cannot be less than %s."},
             {"trading_reminder_content_too_more", "The %s cannot be more than %s."},
             {"invalid_quantity_multiple", "The {quantity} {inputQTY} is not a multiple of {minQTY}."},
             {"lots_less_hint", "Min. %s"},
             {"funding_countdown", "Funding / countdown"},
             {"bid", "Bid"},
             {"ask", "Ask"},
             {"sell", "Sell"},
             {"buy", "Buy"}});
        // Settings are fixed as well as texts, so a value left by an earlier test has no
        // influence.
        SettingsDataManager::instance().tradeByLot(byLots);
        LocalSettings::instance().setLastTradedSize(std::nullopt);
        Session::instance().currentAccountInfo.reset();
    }
    ~Environment()
    {
        // Returns to fixed defaults, trading by lots and no last size, and not to the values found
        // at construction.
        SettingsDataManager::instance().tradeByLot(true);
        LocalSettings::instance().setLastTradedSize(std::nullopt);
        MessageTables::instance().reset();
    }
};

// The defaults agree with each other: 0.01 lots of 100000 units are the 1000 units of minQty. A
// test that changes one of the three may have to change the others.
struct SymbolLimits
{
    QString code = QStringLiteral("EURUSD");
    mds::SecurityType secType = mds::SecurityType::FOR;
    QString baseCcy = QStringLiteral("EUR");
    double lotSize = 100000;
    double minimumLot = 0.01;
    double minQty = 1000;
    double maxQty = 0;
    int qtyDecimals = 0;
};

// Each call makes a separate symbol, so tests can alter theirs freely. A new limit must be added
// to the struct and copied here.
inline mds::SymbolPtr makeSymbol(const SymbolLimits &limits)
{
    auto s = std::make_shared<mds::Symbol>();
    s->code = limits.code;
    s->secType = limits.secType;
    s->baseCcy = limits.baseCcy;
    s->lotSize = limits.lotSize;
    s->minimumLot = limits.minimumLot;
    s->minQty = limits.minQty;
    s->maxQty = limits.maxQty;
    s->qtyDecimals = limits.qtyDecimals;
    return s;
}

// The result of saving is not checked, so a folder that cannot be written to does not fail a test.
inline void saveShot(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("RAVLEN_SHOT_DIR", QDir::tempPath());
    image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace controlstest
