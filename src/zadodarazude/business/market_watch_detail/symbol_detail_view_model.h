#pragma once

#include "foundation/utils/observable.h"

#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mds {
class CancelToken;
}

// One row of the symbol detail table: a translation key (with a text put directly after its
// translation) and a plain value.
struct SymbolDetailRow
{
    QString labelKey;
    QString labelSuffix;
    QString value;
    friend bool operator==(const SymbolDetailRow &, const SymbolDetailRow &) = default;
};
using SymbolDetailRows = std::vector<SymbolDetailRow>;
// (day label, text) per weekday entry of a week table.
using SymbolDetailDays = std::vector<std::pair<QString, QString>>;

// The trading conditions and weekly schedules of one symbol for the detail panel. On the own
// server they come from the back office (the symbol settings, and the server's trading schedule
// when the settings carry no sessions), asked again after every successful back-office sign-in
// while the panel is open; on the MetaTrader bridges from the symbol record. A reply of the
// wrong shape reads as empty, so the loading always ends. close() (or destruction) cancels the
// requests in flight; their late replies change nothing. UI thread.
class SymbolDetailViewModel final : public QObject
{
    Q_OBJECT
public:
    explicit SymbolDetailViewModel(QString symbol, QObject *parent = nullptr);
    ~SymbolDetailViewModel() override;

    const QString &symbol() const { return _symbol; }
    // The own server (the back office answers) rather than a MetaTrader bridge.
    bool ownServer() const { return _ownServer; }

    Observable<SymbolDetailRows> infoItems;
    Observable<SymbolDetailDays> swapSchedule;
    Observable<SymbolDetailDays> tradeSessions;
    Observable<bool> loaded{false};

    // Starts loading: the back-office listener on the own server, the symbol record otherwise.
    void open();
    // Cancels both requests and drops the back-office listener; idempotent.
    void close();
    bool isClosed() const { return _closed; }
    const std::shared_ptr<mds::CancelToken> &settingsCancelToken() const { return _settingsCancelToken; }
    const std::shared_ptr<mds::CancelToken> &scheduleCancelToken() const { return _scheduleCancelToken; }

    QCoro::Task<> _requestData();
    // The trading sessions of the settings reply; the info rows and swap schedule are set.
    QCoro::Task<SymbolDetailDays> _getSymbolSetting2();
    QCoro::Task<SymbolDetailDays> _getRTSRQSInfo();

    // --- text rules, shared with the tests ---
    static QString convertToString(const Json &value, bool toFixed = false, int priceDecimals = 2);
    static QString thousandsStyle(const Json &value);
    static QString weekDay(const Json &value);
    static QString weekDayFrom(const QString &name);
    static Json _valueForKeys(const Json &map, std::initializer_list<const char *> keys);
    static SymbolDetailDays _parseTradeScheduleData(const Json &list);
    static QString _parseTradeScheduleItemData(const Json &item);
    // The server schedule reply's body to its days; anything of another shape gives none.
    static SymbolDetailDays parseServerSchedule(const Json &body);
    // The settings reply's "data" to the info rows, for retail margin mode or not.
    static SymbolDetailRows infoRowsFromSettings(const Json &sym, const QString &symbol, bool showLotSize,
                                                 bool retailMargin, int priceDecimals);
    static SymbolDetailDays swapScheduleFrom(const Json &data);
    static SymbolDetailRows infoRowsFromSymbol(const mds::Symbol &symbol);
    static SymbolDetailDays sessionsFromSymbol(const mds::Symbol &symbol);
    // A percentage value as the text direction shows it: "%" first in right-to-left.
    static QString _directionText(const QString &value, bool rightToLeft);

private:
    void loadFromSymbolRecord();
    void startRequest();
    int priceDecimals() const;

    QString _symbol;
    bool _ownServer = true;
    bool _closed = false;
    QMetaObject::Connection _signInListener;
    int _generation = 0;
    std::shared_ptr<mds::CancelToken> _settingsCancelToken;
    std::shared_ptr<mds::CancelToken> _scheduleCancelToken;
};
