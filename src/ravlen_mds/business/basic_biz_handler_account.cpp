#include "ravlen_mds/business/basic_biz_handler.h"

#include "ravlen_mds/business/funding_rate.h"

namespace mds {

void BasicBizHandler::_onCorpActionSchedReq(const Json &message)
{
    Q_UNUSED(message);
}

void BasicBizHandler::_onCorpActionSplit(const Json &message)
{
    Q_UNUSED(message);
}

std::vector<FundingRateItem> BasicBizHandler::applyFundingRateMsg(const Json &message)
{
    Q_UNUSED(message);
    return {};
}

void BasicBizHandler::_onTradeHisReq(const Json &message)
{
    Q_UNUSED(message);
}

void BasicBizHandler::_onDepoWthd(const Json &message)
{
    Q_UNUSED(message);
}

void BasicBizHandler::_onUpdateAcctInfo(const Json &message)
{
    Q_UNUSED(message);
}

} // namespace mds
