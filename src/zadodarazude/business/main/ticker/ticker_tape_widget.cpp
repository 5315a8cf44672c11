/*
 * Gathers the market watch's rows, drops the unusable ones and hands the result to the strip,
 * which does the scrolling and painting. Construction and each later change signal take the same
 * path: read the rows, filter them, pass the whole list on. Nothing is merged with the earlier
 * list, so the strip sees the current rows each time. Taps travel the other way, from a strip row
 * to the main data model.
 */
#include "business/main/ticker/ticker_tape_widget.h"

#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "foundation/utils/app_utils.h"
#include "state/app_configs.h"

#include <QSet>
#include <QVBoxLayout>

namespace {

bool ownServer()
{
    return AppConfigs::instance().serverKind == 0;
}

} // namespace

// currentSymbols() already runs in the initialiser list and reads _marketWatch, so that member
// must stay declared before _strip. The manager and its model are looked up at each tap, not kept;
// if the session or either of them is gone, the tap does nothing.
TickerTapeWidget::TickerTapeWidget(GlobalDataManager *session, TradeViewModelDesktop *marketWatch,
                                   std::function<void()> onHide, QWidget *parent)
    : QWidget(parent),
      _marketWatch(marketWatch),
      _strip(new TickerTapeStrip(
          currentSymbols(), ownServer(),
          [session = QPointer<GlobalDataManager>(session)](const SymbolModelPtr &row) {
              if (!row || !row->symbol || !session)
                  return;
              if (MainDataManager *manager = session->mainDataManager())
                  if (MainDataModel *model = manager->dataModel())
                      model->changeSymbol(row->symbolName.value_or(QString()));
          },
          std::move(onHide), this))
{
    setObjectName(QStringLiteral("tickerTape"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_strip);
    // Every change of the market watch (a load, an add or remove, a rename) may change the rows.
    if (_marketWatch)
        connect(_marketWatch, &TradeViewModelDesktop::changed, this, [this] { rebuild(); });
}

std::vector<SymbolModelPtr> TickerTapeWidget::currentSymbols() const
{
    return distinctSymbols(_marketWatch ? _marketWatch->usedSymbolModels() : std::vector<SymbolModelPtr>{});
}

void TickerTapeWidget::rebuild()
{
    _strip->setSymbols(currentSymbols(), ownServer());
}

std::vector<SymbolModelPtr> TickerTapeWidget::distinctSymbols(const std::vector<SymbolModelPtr> &symbols)
{
    std::vector<SymbolModelPtr> distinct;
    QSet<QString> seen;
    for (const SymbolModelPtr &symbol : symbols) {
        if (!symbol)
            continue;
        // A missing name counts as empty. Rows EURUSD, null, GBPUSD, EURUSD give EURUSD, GBPUSD.
        const QString name = symbol->symbolName.value_or(QString());
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        distinct.push_back(symbol);
    }
    return distinct;
}
