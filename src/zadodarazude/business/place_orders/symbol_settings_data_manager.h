#pragma once

#include "business/place_orders/data/symbol_setting_model.h"
#include "business/place_orders/place_orders_session.h"

#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mds {
class CancelToken;
}

// Loads the back office's trading setting of the ticket's symbol (its initial margin and lot
// size, for the margin tip) once the back office is signed in, keeps each symbol's reply, and
// tells its owner when a setting arrives. Only the platform's own server has a back office to
// ask at start; a later symbol change asks whatever the server. Owned by one order panel, which
// clears it when it closes: the running request is cancelled and nothing is called afterwards.
// UI thread.
class SymbolSettingsDataManager final : public QObject
{
    Q_OBJECT
public:
    // session: the signed-in account and the back office's state; the composition's when none.
    explicit SymbolSettingsDataManager(PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                                       QObject *parent = nullptr);
    ~SymbolSettingsDataManager() override;

    // Empties the cache and remembers symbol and onSetting; on the platform's own server asks
    // for symbol's setting when the back office is signed in (now, or when it settles).
    void init(const QString &symbol, std::function<void()> onSetting);
    // The setting of another symbol: from the cache, else asked for (an earlier request is
    // cancelled first).
    void resetSymbolSetting2(const QString &symbol);
    // Empties the cache, drops the setting, cancels a running request and stops listening.
    void clear();

    // The setting of the symbol asked last; none until it arrives.
    const std::optional<SymbolSettingModel> &model() const { return _model; }
    double initialMargin() const { return _model ? _model->initialMargin.value_or(0) : 0; }
    int lotSize() const { return _model ? _model->lotSize.value_or(0) : 0; }
    bool isRequesting() const { return _requesting; }
    bool isListening() const { return bool(_signInListener); }

private:
    void request();
    QCoro::Task<> fetch(QString symbol, std::shared_ptr<mds::CancelToken> token);

    PlaceOrdersSession *_session;
    QString _symbol;
    std::function<void()> _onSetting;
    QHash<QString, Json> _cache;
    std::optional<SymbolSettingModel> _model;
    std::shared_ptr<mds::CancelToken> _cancelToken;
    bool _requesting = false;
    QMetaObject::Connection _signInListener;
};
