#pragma once

#include "common/languages/message_tables.h"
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
        user = UserInfo();
        user.hostUrl = QStringLiteral("trade.example:8443");
        user.displayHost = QStringLiteral("trade.example");
        user.account = QStringLiteral("demo1001");
        Session::instance().supportBarUpdate = false;
    }
    ~Environment()
    {
        AppConfigs::instance().serverKind = 0;
        Session::instance().userInfo() = UserInfo();
        Session::instance().supportBarUpdate = false;
        MessageTables::instance().reset();
    }
};

struct SymbolSpec
{
    QString code;
    mds::SecurityType secType = mds::SecurityType::FOR;
    std::optional<QString> symbolGroup;
    QString group = QStringLiteral("na");
    qint64 index = 0;
    int dec = 5;
    int pip = 4;
    double bid = 0;
    double ask = 0;
    std::optional<double> prevClose;
};

inline mds::SymbolPtr makeSymbol(const SymbolSpec &spec)
{
    auto s = std::make_shared<mds::Symbol>();
    s->code = spec.code;
    s->secType = spec.secType;
    s->symbolGroup = spec.symbolGroup;
    s->group = spec.group;
    s->index = spec.index;
    s->priceDecimals = spec.dec;
    s->pip = spec.pip;
    s->bid = spec.bid;
    s->ask = spec.ask;
    s->prevClose = spec.prevClose;
    s->lotSize = 100000;
    return s;
}

} // namespace mwtest
