#pragma once

#include "foundation/utils/observable.h"
#include "ui/frame_clock.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/symbol.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mds {
struct AccountInfo;
struct MtTradeHistory;
} // namespace mds

// Turns the business events that can change the signed-in account's figures into one callback,
// so an account page recomputes at the right moments. Quotes arrive by the thousand per second:
// the callbacks they cause are coalesced to at most one per frame of the frame clock. On bridge
// servers it also keeps the closed profit and loss from the trade history, which the bridges
// leave out of the account values. Created and released by the account page's data manager;
// UI thread.
class AssetViewModel final : public QObject
{
    Q_OBJECT
public:
    using UpdateAction = std::function<void(const mds::AccountInfo *info,
                                            const std::optional<std::vector<mds::SecurityType>> &securityTypes,
                                            bool isQuote)>;

    explicit AssetViewModel(const QString &currency = QStringLiteral("USD"), QObject *parent = nullptr);
    ~AssetViewModel() override;

    void subscribe();
    // Cancels the subscriptions and any pending quote frame, and empties the available list.
    void unsubscribe();
    // The number of live subscriptions (8 while subscribed).
    int subscriptionCount() const;

    // The quote listener's entry: schedules one recompute for the current frame.
    void noteQuote();
    // The history listener's entry: sums the closed profit and loss of the buy and sell deals.
    void applyMtTradeHistory(const mds::MtTradeHistory &history);
    // The symbol-list listener's entry.
    void applySymbolList(const std::vector<mds::SymbolPtr> &symbols);

    bool started = true;
    std::optional<double> mtClosedPL;
    Observable<QString> currency;
    UpdateAction onUpdate;

signals:
    void changed();

private:
    void _updateData(bool isQuote = false,
                     const std::optional<std::vector<mds::SecurityType>> &securityTypes = std::nullopt);
    void _onAccountInfo();
    void _onText(const QString &text);
    static mds::AccountInfo *currentAccountInfo();

    std::vector<mds::EventBus::Subscription> _subscriptions;
    FrameClock::Subscriber _quoteFrame{FrameClock::Stage::Models, [this] { _updateData(true); }};
};
