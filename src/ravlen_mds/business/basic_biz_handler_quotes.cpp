#include "ravlen_mds/business/basic_biz_handler.h"

#include "ravlen_mds/business/market_data.h"

namespace mds {

void BasicBizHandler::_onQuoteMsg(const Json &message)
{
    Q_UNUSED(message);
}

void BasicBizHandler::_onDepthMsg(const Json &message)
{
    Q_UNUSED(message);
}

void BasicBizHandler::_onMarketData(const MarketData &data, bool fromQmd)
{
    Q_UNUSED(data);
    Q_UNUSED(fromQmd);
}

} // namespace mds
