/*
 * Fetches a symbol's setting over HTTP, caches the raw data by symbol and runs a callback when a
 * new model is ready. init stores the callback and requests once the back-office sign-in has
 * succeeded; resetSymbolSetting2 switches symbol, from the cache where it can. A new request
 * cancels the one before it, and a reply reaches _model only if its token, account and symbol
 * still hold.
 */
#include "business/place_orders/symbol_settings_data_manager.h"

#include "business/sign/modules/back_office_sign_in_events.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/qb_url.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"

#include <ravlen_mds/communication/http_requester.h>

#include <QPointer>

SymbolSettingsDataManager::SymbolSettingsDataManager(PlaceOrdersSession *session, QObject *parent)
    : QObject(parent), _session(session)
{
}

SymbolSettingsDataManager::~SymbolSettingsDataManager()
{
    clear();
}

void SymbolSettingsDataManager::init(const QString &symbol, std::function<void()> onSetting)
{
    _cache.clear();
    _symbol = symbol;
    _onSetting = std::move(onSetting);
    // Symbol and callback are already stored at this point, so a later resetSymbolSetting2 can use
    // them even after this early return.
    if (symbol.isEmpty() || AppConfigs::instance().serverKind != 0)
        return;
    disconnect(_signInListener);
    if (BackOfficeSignInEvents *events = BackOfficeSignInEvents::filled())
        _signInListener = connect(events, &BackOfficeSignInEvents::settled, this, [this] {
            if (_session && _session->backOfficeSignedIn().value_or(false))
                request();
        });
    // The sign-in may have settled before the connection above was made, and that signal will not
    // come again for it. An answer still unset counts as not signed in.
    if (_session && _session->backOfficeSignedIn().value_or(false))
        request();
}

void SymbolSettingsDataManager::resetSymbolSetting2(const QString &symbol)
{
    _symbol = symbol;
    const auto cached = _cache.constFind(symbol);
    if (cached != _cache.constEnd()) {
        if (_cancelToken)
            _cancelToken->cancel();
        _model = SymbolSettingModel::fromData(*cached);
        if (_onSetting)
            _onSetting();
        return;
    }
    // The former symbol's model goes at once, so it cannot pass for the new one's; the callback
    // waits for a usable reply.
    _model.reset();
    request();
}

void SymbolSettingsDataManager::clear()
{
    _cache.clear();
    _model.reset();
    if (_cancelToken)
        _cancelToken->cancel();
    _cancelToken.reset();
    _requesting = false;
    disconnect(_signInListener);
    _signInListener = {};
}

void SymbolSettingsDataManager::request()
{
    if (_cancelToken)
        _cancelToken->cancel();
    _cancelToken = std::make_shared<mds::CancelToken>();
    // A QCoro task starts at once and runs on after its task object is gone, so dropping it here
    // does not end the request. The token is what cancels it.
    QCoro::Task<> task = fetch(_symbol, _cancelToken);
    Q_UNUSED(task);
}

// Symbol and token come by value because the members they are copied from can change while the
// reply is awaited.
QCoro::Task<> SymbolSettingsDataManager::fetch(QString symbol, std::shared_ptr<mds::CancelToken> token)
{
    try {
        QPointer<SymbolSettingsDataManager> self(this);
        _requesting = true;
        QB::Args args;
        args.cancelToken = token;
        const QString account = _session ? _session->current().account : QString();
        args.params = Json{{"symbol", symbol.toStdString()}, {"account", account.toStdString()}};
        QCoro::Task<HttpReply> reply = QB::get(QBUrl::getSymbolSetting2(), std::move(args));
        const HttpReply answer = co_await std::move(reply);
        // A cancelled request (a newer symbol, or the panel closed) leaves everything as it is;
        // a reply for an account no longer signed in is another account's setting.
        if (!self || token->isCancelled())
            co_return;
        if (!_session || _session->current().account != account) {
            _requesting = false;
            co_return;
        }
        _requesting = false;
        // A missing status counts as 0 and so as a failure. Nothing is cached then, and the next
        // switch to this symbol asks again.
        if (answer.statusCode.value_or(0) != 200 || !answer.data.is_object())
            co_return;
        const auto data = answer.data.find("data");
        if (data == answer.data.end() || !data->is_object())
            co_return;
        _cache.insert(symbol, *data);
        if (symbol != _symbol)
            co_return;
        _model = SymbolSettingModel::fromData(*data);
        if (_onSetting)
            _onSetting();
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("symbol setting request failed: ") + QString::fromUtf8(e.what()));
    }
}
