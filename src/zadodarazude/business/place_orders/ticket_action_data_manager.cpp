/*
 * Keeps the tick marks of a list of tickets and turns them into merge and close orders. The list
 * and the marks are joined only by ticket id: setTickets rebuilds the marks for each new list, and
 * select and toggleAll change them afterwards. An action copies the chosen tickets and takes a
 * snapshot of the session, then opens a dialog whose callback compares that snapshot with the
 * session of the moment. Only when both match does the callback hand the copies to an
 * OrderOperateManager, so later changes to the list or the marks do not alter what is sent.
 */
#include "business/place_orders/ticket_action_data_manager.h"

#include "business/place_orders/order_operate_manager.h"
#include "business/place_orders/place_orders_command.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "ui/alert_dialog.h"
#include "ui/dialog_util.h"
#include "ui/navigator.h"
#include "ui/ui_utils.h"

#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/symbol.h>

#include <algorithm>

namespace {

// The attached symbol's code comes first; a ticket without a symbol object falls back to its own
// symbolCode.
QString codeOf(const mds::Ticket &ticket)
{
    return ticket.symbol ? ticket.symbol->code : ticket.symbolCode;
}

// Replaces only the first "%s", two characters long, with value; a translation that lacks the
// marker is returned unchanged, without the value.
QString withMarker(const QString &key, const QString &value)
{
    QString text = translate(key);
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    return at < 0 ? text : text.replace(at, 2, value);
}

QString logTag()
{
    return PlaceOrdersCommand::logTag(AppConfigs::instance().serverKind);
}

} // namespace

TicketActionDataManager::TicketActionDataManager(MergePermission mergePermission, PlaceOrdersSession *session,
                                                 mds::QuoteFreshnessTracker *tracker)
    : _mergePermission(std::move(mergePermission)), _session(session), _tracker(tracker)
{
}

// Uses value() with a default, so asking about an unknown id adds no entry that _updateAllSelected
// would then count.
bool TicketActionDataManager::isSelect(const QString &ticketId) const
{
    return selection.value(ticketId, false);
}

// Remembers the code of the first selected ticket and gives up at the first selected one that
// differs. With tickets A and C in EURUSD and B in GBPUSD, selecting A and C gives true; selecting
// B as well gives false.
bool TicketActionDataManager::isShowMerge() const
{
    // Only an explicit false refuses: an empty optional does not compare equal to false.
    if (_mergePermission && _mergePermission() == false)
        return false;
    std::optional<QString> symbol;
    int selected = 0;
    for (const mds::Ticket &ticket : tickets) {
        if (!isSelect(ticket.tktId))
            continue;
        const QString code = codeOf(ticket);
        if (!symbol)
            symbol = code;
        else if (*symbol != code)
            return false;
        ++selected;
    }
    return selected >= 2;
}

// Walks tickets rather than the selection map, which gives list order and ignores a selected id
// that has no ticket in the list.
std::vector<mds::Ticket> TicketActionDataManager::selectedTickets() const
{
    std::vector<mds::Ticket> selected;
    for (const mds::Ticket &ticket : tickets)
        if (isSelect(ticket.tktId))
            selected.push_back(ticket.getClone());
    return selected;
}

// Opens the dialog even for an empty selection. Any selected ticket sets showAlert, whatever the
// order-confirm setting says; only an empty selection leaves that to the session.
void TicketActionDataManager::mergeAction(QWidget *context)
{
    std::vector<mds::Ticket> selected = selectedTickets();
    const OrderSessionSnapshot captured = _session ? _session->current() : OrderSessionSnapshot{};
    MovableAlertParams params;
    // Has to be computed before the callback below moves selected away.
    params.showAlert = !selected.empty() || (_session && _session->isOrderConfirm());
    // The callback holds its own copies and not this manager, so it does not depend on the manager
    // still existing. The session and tracker are captured as raw pointers and must live until it
    // has run.
    params.okCallBack = [session = _session, tracker = _tracker, captured, selected = std::move(selected)] {
        // A "yes" after a switch would merge the new account's tickets under the old ids.
        if (!captured.sameAs(session ? session->current() : OrderSessionSnapshot{})) {
            Log::i(QStringLiteral("[%1] merge not sent: the session changed while it waited for its confirmation")
                       .arg(logTag()));
            UIUtils::showPlatformToast(translate(QStringLiteral("order_session_changed")));
            return;
        }
        OrderOperateManager manager(session, tracker);
        manager.tickets = selected;
        manager.mergeTickets({});
    };
    // A null context falls back to the navigator's root widget.
    DialogUtilDesktop::openMovableAlertInfoDialog(context ? context : Navigator::root(),
                                                  translate(QStringLiteral("merge_tickets_tip")), std::move(params));
}

// Works on the ticket passed in and ignores the tick marks. A quote that needs a freshness
// confirmation adds the warning to the text and also sets showAlert, even for a user who has
// turned order confirmation off.
void TicketActionDataManager::closePatchActionByTicket(QWidget *context, const mds::Ticket &ticket)
{
    mds::QuoteFreshnessTracker &freshness = _tracker ? *_tracker : mds::QuoteFreshnessTracker::instance();
    const bool stale = DialogUtil::requiresQuoteFreshnessConfirm(codeOf(ticket), freshness);
    const QString text = DialogUtil::orderContentWithQuoteFreshnessWarning(
        withMarker(QStringLiteral("close_ticket_tip"), ticket.tktId), stale, freshness);
    const OrderSessionSnapshot captured = _session ? _session->current() : OrderSessionSnapshot{};
    MovableAlertParams params;
    params.showAlert = stale || (_session && _session->isOrderConfirm());
    // Clones the ticket because the reference belongs to the caller and may be gone when the
    // dialog is answered.
    params.okCallBack = [session = _session, tracker = _tracker, captured, ticket = ticket.getClone()] {
        if (!captured.sameAs(session ? session->current() : OrderSessionSnapshot{})) {
            UIUtils::showPlatformToast(translate(QStringLiteral("order_session_changed")));
            return;
        }
        OrderOperateManager manager(session, tracker);
        manager.tickets = {ticket};
        manager.closeTickets(false);
    };
    DialogUtilDesktop::openMovableAlertInfoDialog(context ? context : Navigator::root(), text, std::move(params));
}

// One ticket that needs a freshness confirmation is enough to put the warning on the whole batch.
// More than one ticket sets showAlert regardless of the setting.
void TicketActionDataManager::closePatchAction(QWidget *context)
{
    std::vector<mds::Ticket> selected = selectedTickets();
    mds::QuoteFreshnessTracker &freshness = _tracker ? *_tracker : mds::QuoteFreshnessTracker::instance();
    QStringList codes;
    for (const mds::Ticket &ticket : selected)
        codes << codeOf(ticket);
    const bool stale = DialogUtil::requiresAnyQuoteFreshnessConfirm(codes, freshness);
    // One selected ticket is named by its id, several by their number (three give "3"), and none
    // gets the general text. It reads selected, so it must stay above the move into the callback.
    const QString text =
        selected.size() == 1 ? withMarker(QStringLiteral("close_ticket_tip"), selected.front().tktId)
        : selected.empty()   ? translate(QStringLiteral("close_tickets_tip"))
                             : withMarker(QStringLiteral("close_multiple_tickets_tip"), QString::number(selected.size()));
    const OrderSessionSnapshot captured = _session ? _session->current() : OrderSessionSnapshot{};
    MovableAlertParams params;
    params.showAlert = selected.size() > 1 || stale || (_session && _session->isOrderConfirm());
    params.contentAlign = Qt::AlignLeading;
    params.okCallBack = [session = _session, tracker = _tracker, captured, selected = std::move(selected)] {
        if (!captured.sameAs(session ? session->current() : OrderSessionSnapshot{})) {
            UIUtils::showPlatformToast(translate(QStringLiteral("order_session_changed")));
            return;
        }
        OrderOperateManager manager(session, tracker);
        manager.tickets = selected;
        manager.closeTickets(true);
    };
    DialogUtilDesktop::openMovableAlertInfoDialog(
        context ? context : Navigator::root(), DialogUtil::orderContentWithQuoteFreshnessWarning(text, stale, freshness),
        std::move(params));
}

void TicketActionDataManager::clear()
{
    tickets.clear();
    selection.clear();
}

// Builds the new marks from the old ones before replacing them. Marks {1: true, 2: false} and a
// new list of 1 and 3 give {1: true, 3: false}, with allSelected false.
void TicketActionDataManager::setTickets(std::vector<mds::Ticket> list)
{
    QHash<QString, bool> kept;
    for (const mds::Ticket &ticket : list)
        kept.insert(ticket.tktId, selection.value(ticket.tktId, false));
    selection = std::move(kept);
    tickets = std::move(list);
    // The emptiness test is needed because all_of is true for an empty range. isSelect reads the
    // marks replaced just above, so this has to come after them.
    allSelected = !tickets.empty() && std::all_of(tickets.begin(), tickets.end(), [this](const mds::Ticket &t) {
        return isSelect(t.tktId);
    });
}

// Starts from the flag, not from the marks: with allSelected false and two of three tickets
// ticked, it ticks all three.
void TicketActionDataManager::toggleAll()
{
    allSelected = !allSelected;
    for (const mds::Ticket &ticket : tickets)
        selection.insert(ticket.tktId, allSelected);
}

void TicketActionDataManager::select(const QString &ticketId, bool multi)
{
    if (multi) {
        selection.insert(ticketId, !isSelect(ticketId));
    } else {
        // Sets the other entries to false but keeps them in the map. If they were removed, the map
        // would hold only the chosen id and _updateAllSelected would report all selected after one
        // click.
        for (auto it = selection.begin(); it != selection.end(); ++it)
            it.value() = false;
        selection.insert(ticketId, true);
    }
    _updateAllSelected();
}

// Looks at the marks only, so it relies on setTickets having made an entry for each ticket; a
// ticket without an entry would go unnoticed here.
void TicketActionDataManager::_updateAllSelected()
{
    allSelected = !selection.isEmpty()
                  && std::all_of(selection.cbegin(), selection.cend(), [](bool selected) { return selected; });
}
