#pragma once

#include "business/settings/data/settings_pre_record.h"
#include "business/settings/data/settings_snapshot.h"
#include "ui/cleanup_controller.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class SettingsDataManager;
struct HttpReply;

namespace mds {
class CancelToken;
} // namespace mds

// The one owner of the signed-in account's preferences on the back office, made by the session's
// scope: it reads them, hands every read that is still current to the run-time values, and writes
// changes back through one serial save queue. Reads may overlap saves and the user may switch
// account or sign out while a request runs: every value carries the sequence stamp of the read or
// save that set it, so an older reply never overwrites a newer choice, and every reply names the
// settings scope (host, back-office login) it was asked for, so a reply for another account is
// dropped. A save changes no run-time value by itself: each writer's success callback applies its
// own change. UI thread.
class MenuSettingsViewModel final : public CleanupController
{
    Q_OBJECT
public:
    // The host and back-office login whose preferences the state belongs to.
    using Scope = std::pair<QString, QString>;
    using Callback = std::function<void()>;
    // Builds a save's change map from the full record as it stands when the save's turn comes.
    using ChangeBuilder = std::function<Json(const SettingsPreEntity &current)>;
    // Applies one key's part of a full record beyond the run-time values (the language, the
    // theme and skin, the palette, the chart price colour), for the screens that own them.
    using KeyApplier = std::function<void(const SettingsPreEntity &record, bool preservePaletteDraft)>;

    // What the view model reads of the terminal; tests hand in their own.
    struct Environment {
        std::function<Scope()> scope;
        std::function<SettingsPreRecord::Edition()> edition;
        std::function<void(const QString &)> toast;
        std::function<SettingsDataManager &()> settings;
        // A read changed the depth levels the market watch counts: its depth figures are worked
        // out again. Set where the terminal is composed (the depth view sits above the settings).
        std::function<void()> marketDepthChanged;
        // A read changed the stored price alerts (their text): the price alerts are set up again
        // from it. Set by whoever keeps the price alerts.
        std::function<void(const QString &alerts)> priceAlertChanged;
        // The signed-in session, its edition, the toasts and the application's settings.
        static Environment terminal();
    };

    // A read's outcome: the body's code and message, its "data" object, the HTTP status.
    struct ReadReply {
        int code = -1;
        QString message;
        Json data = Json::object();
        std::optional<int> statusCode;
    };

    struct ReadOptions {
        std::shared_ptr<mds::CancelToken> cancelToken;  // the view model's own when none
        bool isShowDialog = false;                      // the loading overlay
        Callback onComplete;                            // once, at the end of every path
    };
    struct SaveOptions {
        std::shared_ptr<mds::CancelToken> cancelToken;  // the view model's own when none
        Callback onFailure;  // the save ended without success while it was still current
    };

    static inline const QString kSaveFailedLog = QStringLiteral("Account preference save failed");

    explicit MenuSettingsViewModel(Environment environment = Environment::terminal(), QObject *parent = nullptr);
    ~MenuSettingsViewModel() override;

    // One read, applied when still current; callBack runs after a successful apply.
    void getAccountPreference(Callback callBack = {});
    void getAccountPreference(Callback callBack, ReadOptions options);
    // The GET itself: never throws, never touches the state.
    QCoro::Task<ReadReply> getAccountPreferenceRequest(std::shared_ptr<mds::CancelToken> cancelToken = {},
                                                       bool showLoading = false);
    // Queues a save of the fields set in changes; onSuccess runs once the back office accepted it.
    void saveAccountPreferenceChanges(const SettingsPreEntity &changes, Callback onSuccess);
    void saveAccountPreferenceChanges(const SettingsPreEntity &changes, Callback onSuccess, SaveOptions options);
    // Queues a save whose change map is built when its turn comes, from the current full record.
    void enqueueAccountPreferenceSave(ChangeBuilder builder, Callback onSuccess);
    void enqueueAccountPreferenceSave(ChangeBuilder builder, Callback onSuccess, SaveOptions options);

    // The chart pane's buy/sell buttons: the stored map with one entry changed, applied to the
    // run-time values once saved.
    void changeChartExpansion(int chartIndex, bool expanded, Callback onDone);

    // The applier of one record key; replaces the one set before, none removes it.
    void setKeyApplier(const QString &key, KeyApplier applier);
    // Applies a full record: the run-time values, then each key's applier in the record's order.
    void setAccountPreForEach(const SettingsPreEntity &record, bool preservePaletteDraft = false);
    // Tells the terminal a read was applied; a change of the lots rule also goes to the listener
    // set here (the settings dialog's change events).
    void notify(bool tradeByLotChanged);
    void setTradeByLotListener(Callback listener) { _onTradeByLotChanged = std::move(listener); }

    // A hide of the ticker tape is being saved: reads leave the tape hidden.
    bool tickerTapeHidePending() const { return _tickerTapeHidePending; }
    void setTickerTapeHidePending(bool pending) { _tickerTapeHidePending = pending; }

    // Read-only views for the screens and tests.
    const std::optional<SettingsSnapshot> &snapshot() const { return _snapshot; }
    const std::optional<SettingsPreEntity> &baseEntity() const { return _baseEntity; }
    const std::optional<Scope> &settingsScope() const { return _settingsScope; }
    qint64 requestSeq() const { return _requestSeq; }
    qint64 appliedSeq() const { return _appliedSeq; }
    // The stamp of the read or save that last set key; 0 when none.
    qint64 keySeq(const QString &key) const;
    // The full record as the view model knows it now (empty before the first read).
    SettingsPreEntity currentEntity() const;
    const std::shared_ptr<mds::CancelToken> &cancelToken() const { return _cancelToken; }

    // Parses a reply body as the read (data required to be an object, null or absent) or the
    // save (body an object or empty; std::invalid_argument otherwise) takes it.
    static ReadReply parseReply(const HttpReply &reply, bool read);

protected:
    void onCleanup() override;

private:
    // The serial save queue; a scope change starts a new one, so the saves of the old scope are
    // not waited for.
    struct SaveChain {
        std::deque<std::function<QCoro::Task<>()>> jobs;
        bool running = false;
    };
    struct SaveJob {
        Scope scope;
        qint64 seq = 0;
        ChangeBuilder builder;
        Callback onSuccess;
        Callback onFailure;
        std::shared_ptr<mds::CancelToken> token;
    };

    Scope _currentSettingsScope() const;
    Scope _prepareSettingsScope();
    bool _isValidSettingsRead(const Scope &scope, qint64 seq) const;
    void _applySettingsRead(const Scope &scope, qint64 seq, const Json &data, Callback callBack,
                            bool preservePaletteDraft = false);
    QCoro::Task<bool> _loadSnapshotForSave(Scope scope, std::shared_ptr<mds::CancelToken> token);
    QCoro::Task<bool> _putAccountPreference(Json payload, Callback onSuccess, std::shared_ptr<mds::CancelToken> token);
    QCoro::Task<> _read(Callback callBack, ReadOptions options);
    static QCoro::Task<> _runSave(QPointer<MenuSettingsViewModel> self, SaveJob job);
    static QCoro::Task<> _runChain(std::shared_ptr<SaveChain> chain);
    void _showFailure(const ReadReply &reply);

    Environment _env;
    std::shared_ptr<mds::CancelToken> _cancelToken;
    std::optional<Scope> _settingsScope;
    std::optional<SettingsSnapshot> _snapshot;
    std::optional<SettingsPreEntity> _baseEntity;
    qint64 _requestSeq = 0;
    qint64 _scopeStartSeq = 0;
    qint64 _appliedSeq = 0;
    std::map<std::string, qint64> _keySeq;
    std::shared_ptr<SaveChain> _saveChain = std::make_shared<SaveChain>();
    bool _tickerTapeHidePending = false;
    qint64 _tickerTapeRequestSeq = 0;
    bool _initialReadApplied = false;
    std::map<QString, KeyApplier> _keyAppliers;
    Callback _onTradeByLotChanged;
};
