#pragma once

#include <QPointer>
#include <QString>

#include <utility>
#include <vector>

namespace mds {
class ChartBarSubscribe;
class RavlenClientBiz;
}

// One owner's ledger of holds on the service's live-bar subscription book: reconcile() takes
// and gives back holds so they match exactly what the owner wants now, and never releases holds
// it did not take. A new book (a new sign-in) starts a fresh ledger. UI thread.
class ChartBarSubscriber final
{
public:
    // {interval, symbol}
    using Pair = std::pair<int, QString>;

    ChartBarSubscriber() = default;
    ChartBarSubscriber(const ChartBarSubscriber &) = delete;
    ChartBarSubscriber &operator=(const ChartBarSubscriber &) = delete;

    void reconcile(const std::vector<Pair> &wanted, const QString &frm);
    void releaseAll();

    int heldCount(const Pair &pair) const;
    const std::vector<std::pair<Pair, int>> &held() const { return _held; }
    // The book of the present service client; none without one.
    static mds::ChartBarSubscribe *_subs();

private:
    // The book the holds were taken on, while its client lives: a new client's book may sit at
    // the old one's address, and holds taken on the old book are never given back to it.
    mds::ChartBarSubscribe *_boundBook() const;
    void _bind(mds::ChartBarSubscribe *book);

    std::vector<std::pair<Pair, int>> _held;  // in order of first hold
    mds::ChartBarSubscribe *_bound = nullptr;
    QPointer<mds::RavlenClientBiz> _boundClient;
};
