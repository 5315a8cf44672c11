/*
 * Puts a dividend into one line of text, mostly from the record's own strings; just the symbol
 * name and the quantity are worked out here. message() and displayMessage() share compose() and
 * differ only in the symbol text they pass to it.
 */
#include "business/books/dividend_message_model.h"

#include "business/books/message_history_value_format.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <algorithm>

std::optional<double> DividendMessageModel::tradeQty() const
{
    bool ok = false;
    const double value = _d.qty.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString DividendMessageModel::displayMessage() const
{
    // The symbol's own display name comes first; with no symbol, or an empty name, the name is
    // looked up by the dividend's code.
    QString name = _symbol ? _symbol->displayName() : QString();
    if (name.isEmpty())
        name = mds::displayNameOf(_d.symbol);
    return compose(name);
}

QString DividendMessageModel::compose(const QString &symbolText) const
{
    QString quantity = _d.qty;
    if (SettingsDataManager::instance().isTradeByLots()) {
        const int decimals = std::max(6, _symbol ? _symbol->qtyDecimals : 6);
        const double lotSize = _symbol ? _symbol->lotSize : 0;
        bool ok = false;
        double value = _d.qty.toDouble(&ok);
        if (!ok)
            value = 0;
        // A quantity of "50000" with a lot size of 100000 becomes 0.5 lots. A missing or zero lot
        // size divides by 1, and text that is no number counts as 0.
        quantity = MessageHistoryValueDoubleFormat::formatQuantity(decimals, value / (lotSize == 0 ? 1.0 : lotSize));
    }
    const QChar blank = QLatin1Char(' ');
    return _d.type + blank + _d.amount + blank + _d.ccy + blank + _d.exchangeRate + blank + _d.amount2 + blank
           + _d.ccy2 + blank + QLatin1Char('[') + symbolText + blank + _d.side + blank + quantity + blank
           + _d.amountPerUnit + blank + _d.ccy + QLatin1Char(']');
}
