#pragma once

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include "support/test_data.h"
#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/network_http_requester.h>
#include <ravlen_mds/util/json.h>

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace amstest {

inline Json loadFixture(const char *name)
{
    QFile file(testsupport::testDataDir() + QStringLiteral("/ams/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return Json::parse(file.readAll().toStdString());
}

// The pools as the facade wires them: a real RavlenClientBiz of the server kind, signed in
// as `account`, so the request API names the current user.
class Scenario
{
public:
    Scenario(int serverKind, const QString &account)
        : biz(std::make_unique<mds::RavlenClientBiz>(
              nullptr, mds::ClientAppType::ravlen7Win, false, true, nullptr,
              std::make_shared<mds::NetworkHttpRequester>(), true, serverKind, 0, nullptr, "pools.example:443",
              account, [](int kind) -> std::unique_ptr<mds::AccountPools> {
                  return std::make_unique<ams::RavlenAMS>(kind);
              }))
    {
    }

    ams::RavlenAMS &ams() const { return *static_cast<ams::RavlenAMS *>(biz->ams()); }
    mds::SymbolDict &dict() const { return *biz->symbolDict(); }
    mds::SymbolPtr sym(const char *code) const { return dict().findSymByName(QString::fromLatin1(code)); }

    void addSymbols(const Json &message) const
    {
        qint64 index = dict().length();
        for (const Json &row : message.at("CfgSymAry"))
            dict()._add(std::make_shared<mds::Symbol>(index++, row));
    }

    // What the dispatcher does with a shown quote: the symbol takes the first bid and ask,
    // then the pools re-value.
    void quote(const Json &message) const
    {
        const mds::MarketData md = mds::MarketData::fromL1(message, dict(), biz->protocol(), 0);
        ASSERT_TRUE(md.symbol);
        md.symbol->updateBidAsk(md.firstBid(), md.firstAsk());
        ams().onMarketData(md);
    }
    void quote(const char *code, double bid, double ask) const
    {
        quote(Json{{"MT", "Q"}, {"Q", {{"s", code}, {"b", bid}, {"a", ask}, {"t", 0}}}});
    }

    std::unique_ptr<mds::RavlenClientBiz> biz;
};

} // namespace amstest
