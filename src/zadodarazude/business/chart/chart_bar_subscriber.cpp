/*
 * Keeps one owner's holds on live bars equal to what the owner wants. reconcile() counts the
 * wanted pairs, takes the holds that are short, then gives back those in excess, and _held records
 * the outcome. The record is valid for one book of one client, so each pass first compares the
 * present book with the bound one.
 */
#include "business/chart/chart_bar_subscriber.h"

#include "business/chart/chart_command.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/chart/chart_bar_subscribe.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QStringList>

#include <algorithm>

mds::ChartBarSubscribe *ChartBarSubscriber::_subs()
{
    mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    return client ? client->chartBarSubscribe() : nullptr;
}

// Both the client and the book must match; _boundClient turns null when its client is destroyed,
// so a stale _bound is not handed out.
mds::ChartBarSubscribe *ChartBarSubscriber::_boundBook() const
{
    return _boundClient && _boundClient == AppUtils::currentServiceClient() ? _bound : nullptr;
}

void ChartBarSubscriber::_bind(mds::ChartBarSubscribe *book)
{
    _bound = book;
    _boundClient = book ? AppUtils::currentServiceClient() : nullptr;
}

int ChartBarSubscriber::heldCount(const Pair &pair) const
{
    for (const auto &[key, count] : _held)
        if (key == pair)
            return count;
    return 0;
}

void ChartBarSubscriber::reconcile(const std::vector<Pair> &wanted, const QString &frm)
{
    if (!ChartCommand::supportBarUpdate()) {
        releaseAll();
        return;
    }
    mds::ChartBarSubscribe *book = _subs();
    if (!book) {
        // The book went away with its client; its holds went with it.
        _held.clear();
        _bind(nullptr);
        return;
    }
    if (book != _boundBook()) {
        _bind(book);
        _held.clear();
    }
    // Duplicates count as separate holds: wanting (1, X), (1, X) and (5, X) gives counts of 2 and
    // 1. The book is asked by symbol alone, so it then sees three holds on X.
    std::vector<std::pair<Pair, int>> counts;
    for (const Pair &pair : wanted) {
        if (pair.second.isEmpty())
            continue;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == pair; });
        if (it == counts.end())
            counts.push_back({pair, 1});
        else
            ++it->second;
    }
    int acquired = 0;
    int released = 0;
    for (const auto &[pair, want] : counts) {
        auto it = std::find_if(_held.begin(), _held.end(), [&](const auto &h) { return h.first == pair; });
        if (it == _held.end()) {
            _held.push_back({pair, 0});
            it = std::prev(_held.end());
        }
        // Taking comes before giving back, so a move from (1, X) to (5, X) brings this owner's
        // holds on X from 1 to 2 and back to 1, without passing through 0.
        for (; it->second < want; ++it->second) {
            book->acquire(pair.second);
            ++acquired;
        }
    }
    // A copy is walked because the loop erases finished pairs from _held, which would invalidate
    // its iterators.
    const std::vector<std::pair<Pair, int>> keys = _held;
    for (const auto &[pair, count] : keys) {
        const auto w = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == pair; });
        const int want = w == counts.end() ? 0 : w->second;
        auto it = std::find_if(_held.begin(), _held.end(), [&](const auto &h) { return h.first == pair; });
        for (; it->second > want; --it->second) {
            book->release(pair.second);
            ++released;
        }
        if (it->second == 0)
            _held.erase(it);
    }
    if (acquired || released) {
        QStringList parts;
        for (const auto &[pair, count] : _held)
            parts << QStringLiteral("(%1, %2): %3").arg(QString::number(pair.first), pair.second, QString::number(count));
        Log::i(QStringLiteral("ChartBarSubscriber===+") + QString::number(acquired) + QStringLiteral("/-") +
               QString::number(released) + QStringLiteral(", held={") + parts.join(QStringLiteral(", ")) +
               QStringLiteral("}, frm:") + frm);
    }
}

void ChartBarSubscriber::releaseAll()
{
    if (_held.empty())
        return;
    mds::ChartBarSubscribe *book = _subs();
    // Holds are given back only to the book they were taken on; with another book or none, the
    // ledger is just emptied.
    if (book && book == _boundBook())
        for (const auto &[pair, count] : _held)
            for (int i = 0; i < count; ++i)
                book->release(pair.second);
    _held.clear();
    _bind(nullptr);
}
