#pragma once

#include "business/chart/batch_query_scheduler.h"
#include "business/chart/chart_action.h"
#include "business/chart/chart_bar_subscriber.h"
#include "business/chart/chart_data_model.h"
#include "business/chart/chart_model.h"
#include "business/chart/chart_panel_books.h"
#include "business/chart/chart_store_write_debouncer.h"
#include "business/chart/drawing_sync_tracker.h"

#include <ravlen_mds/business/chart/chart_data.h>
#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace mds {
struct BarIngestResult;
struct CorpActionSchedItem;
struct MarketData;
} // namespace mds
struct CorpActionScheduleEvent;

// The chart page's layouts in declaration order; each has the page's code, a stored name and
// rows x columns: 2x1, 1x2, 1x1 and 2x2. Pane indices run row by row.
enum class MultiChartType { dualVertical, dualHorizontal, single, quad };
int rowsOf(MultiChartType type);
int columnsOf(MultiChartType type);
inline int paneCountOf(MultiChartType type)
{
    return rowsOf(type) * columnsOf(type);
}
// 1, 2, 3 and 4: the page's own codes, never the declaration order.
int pageCodeOf(MultiChartType type);
QString nameOf(MultiChartType type);
// The page's code of a message; every number it does not know is the quad layout.
MultiChartType layoutOfCode(qint64 code);
// A stored or configured name; also the snake-case forms; every other text is the quad layout.
MultiChartType multiChartTypeFromName(const QString &name);

// Where the desktop chart panel's symbol list opens.
struct ChartPosition
{
    double x = 0;
    double y = 0;
    int chartIndex = 0;

    // From a "REQUEST_ADD_CHART" message: its chartIndex and its value's startTopX and
    // startTopY; width, height and multiChartType are checked for type only. Throws on a field
    // of the wrong type.
    static ChartPosition form(const Json &message);
};

// The application's side of one chart page of one to four panes: the panes by chart index, the
// focused pane and the layout with their stored copy, the symbols of the panes, quotes, live
// bars and trade lines fanned out to the panes that show a symbol, history replies routed to
// the pane that asked, and the live-bar subscriptions kept to what the open panes show. It
// speaks to the page as a whole ("chart-all"); its panes share its 300 ms query scheduler.
// UI thread.
class MultiChartDataModel final : public ChartModel
{
public:
    // The layout and pane symbols as they are stored, for whoever needs them before a page
    // model restores them.
    struct SavedLayout {
        MultiChartType type = MultiChartType::single;
        int focusedIndex = 0;
        std::map<int, QString> panes;        // the panes the layout shows
        std::map<int, QString> hiddenPanes;  // beyond the layout, back when it grows
    };

    // The device's layout and focus, and the user's own list with the pane records after them.
    static const QString kLayoutKey;  // "MULTI_CHART_LAYOUT_CONFIGS"
    static const QString kUiKey;      // "MULTI_CHART_UI_CONFIGS", followed by the user's key
    static constexpr qint64 kMinQueryGapMs = 300;

    explicit MultiChartDataModel(std::optional<ChartConfig> config = std::nullopt,
                                 mds::Clock &clock = mds::Clock::instance());
    ~MultiChartDataModel() override;

    QString chartTag() const override { return QStringLiteral("chart-all"); }
    bool addressesWholePage() const override { return true; }
    QString modelText() const override;

    // Queries.
    bool isEmpty() const;
    std::optional<QString> title() const;
    ChartDataModel *curChartDataModel() const;
    ChartDataModel *pane(int index) const;
    bool canExecuteCommands(std::optional<int> chartIndex = std::nullopt) const;
    const std::set<QString> &titles() const { return chartTitles; }
    MultiChartType chartType() const { return _chartType; }
    int rows() const { return rowsOf(_chartType); }
    int columns() const { return columnsOf(_chartType); }
    int paneCount() const { return paneCountOf(_chartType); }

    // Layout and focus; a change is stored at once.
    void setChartType(MultiChartType value);
    void setChartIndex(int value);

    // Symbols in panes.
    void changeChartSymbol(int chartIndex, const QString &symbol, const QString &source,
                           const std::optional<QString> &interval = std::nullopt);
    void addNewSymbol(int chartIndex, const QString &symbol, const QString &source, bool query,
                      std::function<void(bool)> openBigChartCallback = {});
    void queryChartCommandBy(const QString &symbol, int chartIndex, ChartConfig &config, const QString &source,
                             bool loadAnother = false);
    // The caller has taken the pane out of multiChart already.
    void removeChartSymbol(int chartIndex, const QString &symbol, bool keepChartSettings);
    void removeChartFromView(int chartIndex);
    // Takes the pane out of multiChart, cleared; none when there is no pane there.
    std::unique_ptr<ChartDataModel> takePane(int chartIndex);

    // Fan-out to the panes.
    void updateChartBarData(const mds::MarketData &quote, std::optional<int> askCode, std::optional<int> bidCode);
    void addAskPriceLine(double price, const QString &symbol);
    void removeAskPriceLine(std::optional<int> chartIndex = std::nullopt);
    void removeAllOrderLines(std::optional<int> chartIndex = std::nullopt);
    void removeAllTicketLines(std::optional<int> chartIndex = std::nullopt);
    void addAllOrderLines(const QString &symbol, const std::vector<ChartPanelOrder> &orders);
    void addAllTicketLines(const QString &symbol, const std::vector<ChartPanelTicket> &tickets);
    void reloadChartBars(const QString &source, bool barsMissing = false, bool checkMask = false);

    // History replies and live bars. (the pane's answer, or true without one; the pane's index)
    std::pair<bool, std::optional<int>> updateByChartHis(const mds::ChartData &message);
    void syncBarSubscriptions(const QString &source);
    void onChartBarIngested(const mds::BarIngestResult &result);
    void reFire(const QString &source);

    // Page state. The ready setters: the last write wins even when the settings push of an
    // earlier one finishes after it.
    void setChartReady(bool value) override;
    void setWrapperLoaded(bool value) override;
    void chartController(std::shared_ptr<WrapperController> value);
    bool onRestartWebServer(const QUrl &initialAddress, bool forceReload);
    void setMarketWatchState(const QString &state);

    // Page messages. Every text the page posts (and the wrapper's {"key":"EXIT_FULL_CHART"}):
    // the page-level keys are handled here, every other key goes to the panes. Nothing the page
    // sends stops the next message: a text that does not parse, or a field of the wrong type,
    // ends in one error line.
    void onMessageReceived(const QString &raw);
    // The largest drawings, indicator or chart-settings value the page may have stored: the
    // preference file is read whole at every start.
    static constexpr qsizetype kMaxStoredValueBytes = qsizetype(1) << 20;
    // A bool; 1 or 0; "1", "true", "0", "false" trimmed and in any case; else none.
    static std::optional<bool> parseLeftToolbarVisible(const Json &value);
    // "SET_SYMBOL_IDLE" with an even count (an integer, or a text of one) below 30.
    static bool shouldRetryOnSetSymbolIdle(const QString &code, const Json &count);

    // The page's appearance. Each call is sent only while the page can run scripts, and records
    // in the page's and every pane's configuration what the page was told.
    void updateChartTheme(const QString &theme, const QString &source);
    void updatePriceColorMode();
    void updateChartLanguage(MultiLanguage language, const QString &source);
    // The page's report of its language (in message's value "lang") against the application's.
    void _updateChartLanguage(const Json &message, const QString &source);
    QCoro::Task<> updateChartTimeZone(int minutes);
    void updateSplitTimezone(int value);
    void updateChartPriceMode(mds::OHLCPriceMode mode);
    // Everything that differs from what the page was told; the language last, and only when
    // neither the theme nor the time zone changed (their reports settle the language).
    QCoro::Task<> updateChartUI();
    // The page's language code: "en" of en_US, "zh_TW" for zhHK.
    static QString getLang(MultiLanguage language);
    // The page's name of a price mode: "b", "a" or "ab".
    static QString priceModeName(mds::OHLCPriceMode mode);

    // Corporate actions and display names.
    void onCorpActionApplied(const mds::CorpActionSchedItem &item);
    void onCorpActionSchedule(const CorpActionScheduleEvent &event);
    void onDisplayNamesChanged(const QString &languageCode);

    // Layout: restored once when the main window sets up its chart, stored on every change.
    void loadChartUICfg();
    void _saveChartUICfg();
    void _applyWlChartPreset(bool devicePresent);
    void _updateChartLayoutType(const Json &value);
    void _updateChartFocusedIndex(const Json &message);
    // The page's layout messages.
    void _onMultiChartTypeChanged(const Json &value);
    void _onSendOrderEntryPosition(const Json &message);
    void _onFocusChartChanged(const Json &message);
    void _onChartAdded(const Json &message);
    // The stored layout as restoring reads it; none when nothing usable is stored.
    static std::optional<SavedLayout> storedLayout();

    void clear() override;
    void stopBusListeners();

    // State.
    std::map<int, std::unique_ptr<ChartDataModel>> multiChart;
    std::set<QString> chartTitles;
    std::map<int, std::optional<QString>> hiddenChartTitles;
    std::set<int> removedChartIndexes;
    ChartBarSubscriber barSubscriber;
    std::shared_ptr<DrawingSyncTracker> drawingSyncTracker = std::make_shared<DrawingSyncTracker>();
    bool isOrderTicketChart = true;
    int readyGeneration = 0;
    int loadedGeneration = 0;
    QString viewKey;

    // The desktop chart panel's callbacks, absent while no panel shows the page.
    std::function<void(bool)> openBigChart;
    std::function<void(const ChartPosition &)> showSymbolList;
    std::function<void(ChartAction, std::optional<int>, std::optional<QString>, std::optional<QString>)>
        updateByAction;
    std::function<void(bool)> toggleMarketWatch;
    // The main window's: the buy and sell buttons on the chart shown or hidden, and the trade
    // lines drawn again from the books.
    std::function<void(bool)> showBSBtnOnChart;
    std::function<void()> redrawTradeLines;

    // The page's drawings and chart settings on their way to the preference store.
    ChartStoreWriteDebouncer storeWrites;

    // Unmatched history replies logged, by request id: when (clock ms). Shared by every page.
    static std::map<qint64, qint64> &_r3LastLoggedAt();

private:
    void _handleMessage(const QString &raw, const Json &message, const std::string &key);
    void _logReceived(const QString &label, const QString &raw) const;
    void _onChartReady(const QString &raw, const Json &value);
    void _onChartRemove(const QString &raw, const Json &message);
    void _onChartClosed(const Json &message);
    void _onChartTimeZoneChanged(const QString &raw, const Json &value);
    void _onSavedChartSettings(const QString &raw, const Json &message);
    void _onSavedDrawings(const QString &raw, const Json &value);
    void _onLeftToolbarChanged(const QString &raw, const Json &message);
    void _onTradeRequest(const QString &raw, const Json &message, ChartPanelBooksAction action);
    void _onShowBSBtn(const Json &value, const char *field);
    void _onRequestAddChart(const Json &message);
    void _onSwitchSymbol(const Json &message);
    void _onChartError(const QString &raw, const Json &message);
    void _onOperationSkipped(const QString &raw, const Json &value);
    void _onToggleMarketWatch(const QString &raw, const Json &value);
    void _onPaneMessage(const QString &raw, const Json &message, const std::string &key);
    void _recordTimeZone(int minutes);

    void _onNewSymbol(int chartIndex, const QString &symbol, const std::optional<QString> &interval);
    void _removeChartTitle(const QString &symbol);
    std::unique_ptr<ChartDataModel> _makePane(int chartIndex, const QString &symbol, const ChartConfig *config);
    void _listenBarUpdates();
    void _stopBarUpdates();
    void _setFlag(bool value, bool loaded);
    void _askAction(ChartAction action, std::optional<int> index = std::nullopt,
                    std::optional<QString> symbol = std::nullopt) const;

    MultiChartType _chartType = MultiChartType::single;
    mds::EventBus::Subscription _barUpdatesSubscription;
    std::vector<mds::EventBus::Subscription> _busSubscriptions;
};
