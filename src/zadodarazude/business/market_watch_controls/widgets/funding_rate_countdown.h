#pragma once

#include <ravlen_mds/business/funding_rate.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/event_bus.h>

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

// The caption and value styles a host gives the countdown.
struct FundingRateCountdownStyle
{
    QFont labelFont;
    std::optional<QColor> labelColor;  // none: the theme's secondary text
    QFont valueFont;
    std::optional<QColor> valueColor;  // none: the theme's primary text
    int gapHeight = 1;
    int gapWidth = 8;
};

// A symbol's funding rate and the time left to its next funding, ticking each second while
// the service holds a rate for the symbol; with none it takes no space and runs no timer.
// UI thread.
class FundingRateCountdown final : public QWidget
{
    Q_OBJECT
public:
    using Lookup = std::function<std::optional<mds::FundingRateItem>(const QString &symbol)>;
    // The newest item of a symbol; by default the current service client's store (none
    // without a client). Tests and other hosts may replace it.
    static Lookup &lookup();

    using Style = FundingRateCountdownStyle;


    explicit FundingRateCountdown(const QString &symbol, Style style = {}, QWidget *parent = nullptr);
    ~FundingRateCountdown() override;

    void setSymbol(const QString &symbol);
    const QString &symbol() const { return _symbol; }
    bool hasItem() const { return _item.has_value(); }
    bool isTicking() const { return _ticker && _ticker->isActive(); }
    QString rateText() const;
    QString countdownText() const;
    QColor rateColor() const;

private:
    void _refresh();
    void _syncTicker();
    void _render();

    QString _symbol;
    Style _style;
    std::optional<mds::FundingRateItem> _item;
    std::unique_ptr<mds::Timer> _ticker;
    mds::EventBus::Subscription _rateSub;
    mds::EventBus::Subscription _serviceSub;
    QLabel *_caption = nullptr;
    QLabel *_rate = nullptr;
    QLabel *_countdown = nullptr;
};
