#include "ravlen_mds/business/basic_biz_handler.h"

#include "ravlen_mds/business/account_pools.h"
#include "ravlen_mds/business/chart/chart_bar_subscribe.h"
#include "ravlen_mds/business/chart/engine/bar_update_engine.h"
#include "ravlen_mds/business/market_data.h"
#include "ravlen_mds/business/market_data_service.h"
#include "ravlen_mds/business/quote_freshness_tracker.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/halvex_client_api.h"
#include "ravlen_mds/util/util.h"
#include "ravlen_mds/zelk/quote_record.h"

namespace mds {

QuoteDisplayFeed &BasicBizHandler::quoteDisplay()
{
    if (!_quoteDisplay)
        _quoteDisplay = std::make_unique<QuoteDisplayFeed>(
            [this](const MarketData &quote, const BarIngestResultPtr &result) { _onQuoteDisplayed(quote, result); });
    return *_quoteDisplay;
}

void BasicBizHandler::configureQuoteDisplay(bool enabled)
{
    quoteDisplay().configure(enabled);
}

void BasicBizHandler::resetQuoteDisplay()
{
    quoteDisplay().reset();
}

void BasicBizHandler::flushQuoteDisplay()
{
    if (_quoteDisplay)
        _quoteDisplay->flush();
}

std::optional<BasicBizHandler::QuoteDay> BasicBizHandler::_quoteDay(const Json &)
{
    return std::nullopt;
}

void BasicBizHandler::onQuote(const zelk::QuoteRecord &record, qint64 receivedMs)
{
    // Initialised from the reading itself, so the quote is not moved into place on every quote.
    const std::optional<MarketData> quote = !_stopped && mtVer() < 1 && _symbolDict
                                                ? MarketData::fromQuote(record, *_symbolDict, receivedMs)
                                                : std::nullopt;
    if (!quote) {
        // Anything the typed fields do not tell takes the general reading of the same message.
        const Json message = record.toJson();
        _handleWsData(nullptr, &message, true);
        return;
    }
    // The steps _handleWsData and dispatch take for a "Q", without the message.
    bool toAck = true;
    const std::shared_ptr<bool> alive = _alive;
    const qint64 delayMs = _quoteThrottleMs;
    try {
        if (_api)
            _api->wsCallbackHaveReceivePongMsg();
        if (_lessAck)
            toAck = record.lastOfRun();
        if (quote->symbol)
            _onQuote(*quote);
    } catch (const std::exception &e) {
        if (!*alive)
            return;
        _log(QStringLiteral("exception occurred in %1.onWebsocketData() %2 when processing \"%3\"")
                 .arg(name(), QString::fromUtf8(e.what()), Util::logExcerpt(QString::fromStdString(
                         record.toJson().dump(-1, ' ', false, Json::error_handler_t::replace)))),
             true);
    }
    if (!*alive)
        return;
    if (toAck && _api)
        _api->ackWebsocketMsg(delayMs, receivedMs);
}

void BasicBizHandler::_onQuoteMsg(const Json &message)
{
    const std::optional<QuoteDay> day = _quoteDay(message);
    if (!_symbolDict)
        return;
    MarketData quote = MarketData::fromL1(message, *_symbolDict, mtVer(), serverInfo.offsetMinutes);
    if (!quote.symbol) {
        _dropUnknownSymbol(message, "Q");
        return;
    }
    if (day) {
        quote.dayOpen = day->open;
        quote.dayHigh = day->high;
        quote.dayLow = day->low;
        quote.dayClose = day->close;
    }
    _onQuote(quote);
}

void BasicBizHandler::_onQuote(const MarketData &quote)
{
    Symbol &symbol = *quote.symbol;
    symbol.updateBidAsk(quote.firstBid(), quote.firstAsk());
    if (!_mds) {
        _deliverMarketData(quote, true);
        return;
    }
    _mds->setLastQuoteTimeMs(quote.receiveTimeMs);

    const bool hasDepth = _mds->subscriptionCnt(symbol, MarketDataType::L2) >= 1;
    if (hasDepth && _enableL2) {
        // Depth carries no day values, on the own server as on a bridge: the depth record takes
        // them from the quotes, or a row showing depth keeps the day's high and low it had when
        // the depth began while the bid moves past them.
        if (const MarketData *held = _mds->latestQuote(symbol)) {
            MarketData updated = *held;
            updated.updateOcHl(quote);
            _mds->onMarketData(updated);
        } else {
            _mds->onMarketData(quote);
        }
    }
    if (hasDepth && _mds->l2Alive(symbol)) {
        // Fresh depth is on screen and carries the prices; the level-1 quote would only
        // make them flicker.
        if (!_enableL2)
            _onMarketData(quote, true);
        return;
    }
    _deliverMarketData(quote, true);
}

void BasicBizHandler::_onDepthMsg(const Json &message)
{
    if (!_symbolDict)
        return;
    MarketData depth = MarketData::fromL2(message, *_symbolDict, mtVer());
    if (!depth.symbol) {
        _dropUnknownSymbol(message, "MD");
        return;
    }
    depth.symbol->updateBidAsk(depth.firstBid(), depth.firstAsk());
    if (_mds) {
        _mds->setLastQuoteTimeMs(depth.receiveTimeMs);
        if (const MarketData *held = _mds->latestQuote(*depth.symbol))
            depth.updateOcHl(*held);
    }
    _onMarketData(depth, true);
}

void BasicBizHandler::_dropUnknownSymbol(const Json &message, const char *body)
{
    constexpr qsizetype kLoggedCodes = 256;
    const auto it = message.find(body);
    const Json *code = it != message.end() && it->is_object() && it->contains("s") ? &(*it)["s"] : nullptr;
    if (!code || _unknownQuoteCodes.size() >= kLoggedCodes)
        return;
    const QString text = code->is_string() ? QString::fromStdString(code->get<std::string>()) : Util::textForm(*code);
    if (_unknownQuoteCodes.contains(text))
        return;
    _unknownQuoteCodes.insert(text);
    _log(QStringLiteral("%1 for a symbol outside the symbol list dropped: %2 (further ones of it are not logged)")
             .arg(QLatin1String(body), Util::logExcerpt(text)),
         true);
}

void BasicBizHandler::_onMarketData(const MarketData &data, bool fromQmd)
{
    if (_mds)
        _mds->onMarketData(data);
    _deliverMarketData(data, fromQmd);
}

void BasicBizHandler::_deliverMarketData(const MarketData &data, bool fromQmd)
{
    QuoteDisplayFeed &feed = quoteDisplay();
    const quint64 generation = feed.generation();
    // Freshness follows each symbol's own rhythm, so it sees every quote, not the coalesced ones.
    if (_freshness)
        _freshness->onMarketData(data);
    if (_appHandler)
        _appHandler->onRawMarketData(data);
    // The raw listener may have logged out or switched accounts: this quote belongs to the old world.
    if (_stopped || feed.generation() != generation)
        return;
    BarIngestResultPtr result;
    if (fromQmd && _barEngine)
        if (auto ingested = _barEngine->ingestQmd(data))
            result = std::make_shared<const BarIngestResult>(std::move(*ingested));
    feed.add(data, std::move(result));
}

void BasicBizHandler::_onQuoteDisplayed(const MarketData &quote, const BarIngestResultPtr &result)
{
    if (_stopped)
        return;
    // The feed itself calls here, so it is there and stays for the handler's life (read through
    // quoteDisplay(), quote stream 12,954 against 12,905 instructions a quote at 1,000 a second,
    // callgrind, medians of three runs each, the builds taking turns).
    const QuoteDisplayFeed &feed = *_quoteDisplay;
    const quint64 generation = feed.generation();
    if (_ams)
        _ams->onMarketData(quote);
    if (feed.generation() != generation)
        return;
    if (_appHandler)
        _appHandler->onMarketData(quote);
    if (!result || !_barEngine || !_chartBarSubscribe || !_appHandler)
        return;
    if (_chartBarSubscribe->holdersFor(result->update.symbol) <= 0)
        return;
    // Newer quotes may have moved the same bars while this one waited in the feed.
    if (auto current = _barEngine->currentQuoteResult(*result))
        _appHandler->onChartBarIngested(*current);
}

} // namespace mds
