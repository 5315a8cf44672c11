/*
 * Classifies an order's origin by comparing its tag text with a fixed set of texts.
 */
#include "ravlen_mds/business/order_tag_type.h"

namespace mds {

OrderTagType orderTagTypeFrom(const QString &text)
{
    if (text.isEmpty())
        return OrderTagType::na;
    // The one prefix match: a tag with more text after this start still gives rv7.
    if (text.startsWith(QLatin1String("HV.ORD.USER")))
        return OrderTagType::rv7;
    if (text == QLatin1String("RISK_OCO"))
        return OrderTagType::oco;
    if (text == QLatin1String("RAVLEN"))
        return OrderTagType::rv5;
    if (text == QLatin1String("RISK_LIQUIDATION"))
        return OrderTagType::liquidation;
    if (text == QLatin1String("AUTO_HEDGING"))
        return OrderTagType::autoHedging;
    return OrderTagType::na;
}

} // namespace mds
