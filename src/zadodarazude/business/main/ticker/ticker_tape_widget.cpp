#include "business/main/ticker/ticker_tape_widget.h"

#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"
#include "foundation/utils/app_utils.h"
#include "state/app_configs.h"

#include <QSet>
#include <QVBoxLayout>

namespace {

std::vector<SymbolModelPtr> currentSymbols()
{
    return TickerTapeWidget::distinctSymbols(TickerTapeWidget::usedSymbolModels ? TickerTapeWidget::usedSymbolModels()
                                                                                : std::vector<SymbolModelPtr>{});
}

bool ownServer()
{
    return AppConfigs::instance().serverKind == 0;
}

} // namespace

Observable<int> &TickerTapeWidget::usedSymbolsVersion()
{
    static Observable<int> version{0};
    return version;
}

TickerTapeWidget::TickerTapeWidget(std::function<void()> onHide, QWidget *parent)
    : QWidget(parent),
      _strip(new TickerTapeStrip(
          currentSymbols(), ownServer(),
          [](const SymbolModelPtr &row) {
              if (!row || !row->symbol)
                  return;
              if (MainDataManager *manager = GlobalDataManager::shared().mainDataManager())
                  if (MainDataModel *model = manager->dataModel())
                      model->changeSymbol(row->symbolName.value_or(QString()));
          },
          std::move(onHide), this))
{
    setObjectName(QStringLiteral("tickerTape"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_strip);
    connect(&usedSymbolsVersion(), &ObservableBase::changed, this, [this] { rebuild(); });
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
        const QString name = symbol->symbolName.value_or(QString());
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        distinct.push_back(symbol);
    }
    return distinct;
}
