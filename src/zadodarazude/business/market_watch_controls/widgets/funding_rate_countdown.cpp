/*
 * Shows a symbol's funding rate with the time left beside it, and hides while there is no item.
 * What is shown derives from _item, which the constructor, setSymbol and _refresh read through
 * lookup() before calling _render and then _syncTicker. Rate events that touch the symbol, and
 * logins or logouts, lead to _refresh. The timer calls only _render, so a tick works out the time
 * left again without another lookup.
 */
#include "funding_rate_countdown.h"

#include "business/market_watch_controls/funding_rate_format.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_events.h"
#include "bridge/business_manager.h"
#include "themes/skin_service.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// The function is shared by all countdowns: assigning through the reference affects each of them,
// but a live one keeps its _item until its next refresh or symbol change.
FundingRateCountdown::Lookup &FundingRateCountdown::lookup()
{
    static Lookup function = [](const QString &symbol) -> std::optional<mds::FundingRateItem> {
        mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
        if (!biz || !biz->basicBiz())
            return std::nullopt;
        return biz->basicBiz()->fundingRateStore.latest(symbol);
    };
    return function;
}

FundingRateCountdown::FundingRateCountdown(const QString &symbol, Style style, QWidget *parent)
    : QWidget(parent), _symbol(symbol), _style(std::move(style))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(_style.gapHeight);
    _caption = new QLabel(this);
    column->addWidget(_caption, 0, Qt::AlignLeading);
    auto *row = new QHBoxLayout;
    row->setSpacing(_style.gapWidth);
    _rate = new QLabel(this);
    _countdown = new QLabel(this);
    row->addWidget(_rate);
    row->addWidget(_countdown);
    // The stretch takes the spare width, so the rate and the countdown stay together at the
    // leading edge.
    row->addStretch(1);
    column->addLayout(row);
    for (QLabel *label : {_caption, _rate, _countdown})
        label->setWordWrap(false);

    _item = lookup()(_symbol);
    _rateSub = mds::businessEventBus().subscribe<FundingRateEvent>(this, [this](const FundingRateEvent &event) {
        if (event.touches(_symbol))
            _refresh();
    });
    _serviceSub = mds::businessEventBus().subscribe<WSMsgType>(this, [this](const WSMsgType &type) {
        if (type == WSMsgType::login || type == WSMsgType::logout)
            _refresh();
    });
    _render();
    _syncTicker();
}

FundingRateCountdown::~FundingRateCountdown() = default;

void FundingRateCountdown::setSymbol(const QString &symbol)
{
    if (symbol == _symbol)
        return;
    _symbol = symbol;
    _item = lookup()(_symbol);
    _render();
    _syncTicker();
}

void FundingRateCountdown::_refresh()
{
    _item = lookup()(_symbol);
    _render();
    _syncTicker();
}

void FundingRateCountdown::_syncTicker()
{
    if (!_item) {
        _ticker.reset();
        return;
    }
    // A timer already running is kept, so a rate event does not restart its second.
    if (_ticker)
        return;
    _ticker = mds::Clock::instance().createTimer([this] { _render(); }, false);
    _ticker->start(1000);
}

QString FundingRateCountdown::rateText() const
{
    return _item ? FundingRateFormat::formatRate(_item->rate) : QString();
}

QString FundingRateCountdown::countdownText() const
{
    if (!_item)
        return QString();
    // Worked out from the clock's current time at each call rather than counted down, so a late or
    // missed tick adds no drift.
    return FundingRateFormat::formatCountdown(_item->countdown(mds::Clock::instance().nowUtc()));
}

QColor FundingRateCountdown::rateColor() const
{
    const RavlenTheme &tokens = SkinService::instance().currentTheme().tokens;
    // The sign comes from the formatter, not from the raw rate; zero, or no item, falls through to
    // the host's value colour and then to the theme's primary text.
    const int sign = _item ? FundingRateFormat::displaySign(_item->rate) : 0;
    if (sign > 0)
        return QColor::fromRgba(tokens[ThemeColor::priceUp]);
    if (sign < 0)
        return QColor::fromRgba(tokens[ThemeColor::priceDown]);
    return _style.valueColor.value_or(QColor::fromRgba(tokens[ThemeColor::primaryText]));
}

void FundingRateCountdown::_render()
{
    if (!_item) {
        setVisible(false);  // a hidden child takes no space in its host's layout
        return;
    }
    // Colours and the caption's translation are read at every render, so a new skin or language
    // shows at the next tick without a connection of its own.
    const RavlenTheme &tokens = SkinService::instance().currentTheme().tokens;
    const QColor valueColor = _style.valueColor.value_or(QColor::fromRgba(tokens[ThemeColor::primaryText]));
    const QColor labelColor = _style.labelColor.value_or(QColor::fromRgba(tokens[ThemeColor::secondaryText]));
    // Only the WindowText role, which QLabel draws its text with, is changed in a copy of the
    // label's palette; the other roles stay as they were.
    auto paint = [](QLabel *label, const QFont &font, const QColor &color, const QString &text) {
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
        label->setText(text);
    };
    paint(_caption, _style.labelFont, labelColor, translate(QStringLiteral("funding_countdown")));
    paint(_rate, _style.valueFont, rateColor(), rateText());
    paint(_countdown, _style.valueFont, valueColor, countdownText());
    if (parentWidget())  // a top-level one is shown by its owner
        setVisible(true);
}
