/*
 * Gives the market watch tests a known session and ready-made symbols. An Environment sets the
 * process-wide singletons while it lives, and makeSymbol turns a short list of fields into a full
 * symbol object.
 */
#pragma once

#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "state/session.h"

#include <ravlen_mds/business/symbol.h>

#include <QString>

#include <memory>
#include <optional>

namespace mwtest {

// The session and edition the row models read, on the own server unless told otherwise;
// everything is put back when the test ends.
struct Environment
{
    explicit Environment(int serverKind = 0)
    {
        MessageTables::instance().reset();
        MessageTables::instance().add(QStringLiteral("en_US"),
                                      {{"trading_h", "H:"}, {"trading_l", "L:"}});
        AppConfigs::instance().serverKind = serverKind;
        UserInfo &user = Session::instance().userInfo();
        // Starts from a blank user, so fields an earlier test filled in and this one does not name
        // cannot leak through.
        user = UserInfo();
        user.hostUrl = QStringLiteral("trade.example:8443");
        user.displayHost = QStringLiteral("trade.example");
        user.account = QStringLiteral("demo1001");
        Session::instance().supportBarUpdate = false;
    }
    // Writes default values, not the ones found at construction, so one Environment inside another
    // would leave the outer one without its session.
    ~Environment()
    {
        AppConfigs::instance().serverKind = 0;
        Session::instance().userInfo() = UserInfo();
        Session::instance().supportBarUpdate = false;
        MessageTables::instance().reset();
    }
};

struct SymbolFields
{
    QString code;
    mds::SecurityType secType = mds::SecurityType::FOR;
    // No value and an empty text are different states here, so a test can set either.
    std::optional<QString> symbolGroup = std::nullopt;
    QString group = QStringLiteral("na");
    qint64 index = 0;
    int dec = 5;
    int pip = 4;
    double bid = 0;
    double ask = 0;
    std::optional<double> prevClose = std::nullopt;
};

// Each call makes a new object, so two symbols with the same code are still distinct by pointer.
inline mds::SymbolPtr makeSymbol(const SymbolFields &fields)
{
    auto s = std::make_shared<mds::Symbol>();
    s->code = fields.code;
    s->secType = fields.secType;
    s->symbolGroup = fields.symbolGroup;
    s->group = fields.group;
    s->index = fields.index;
    s->priceDecimals = fields.dec;
    s->pip = fields.pip;
    s->bid = fields.bid;
    s->ask = fields.ask;
    s->prevClose = fields.prevClose;
    s->lotSize = 100000;
    return s;
}

} // namespace mwtest
