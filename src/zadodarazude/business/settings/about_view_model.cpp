/*
 * Fetches the about information, publishes it through observables and keeps the reply's text in
 * the preferences. Cached and fetched data both go through _setAboutData, so screens see the same
 * result from either. A fetch is a coroutine that can outlive the view model, so it checks a weak
 * pointer and the cancel token after waiting. Cleanup cancels that token, and a fetch still
 * waiting then drops its reply.
 */
#include "business/settings/about_view_model.h"

#include "state/local_settings.h"
#include "state/session.h"
#include "foundation/languages/message_tables.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/network/qb_url.h"
#include "foundation/storage/sp_utils.h"
#include "ui/ui_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/util/outside_json.h>

AboutViewModel::AboutViewModel(QObject *parent) : QObject(parent)
{
    onInit();
}

AboutViewModel::~AboutViewModel()
{
    onCleanup();
}

void AboutViewModel::onInit()
{
    _cancelToken = std::make_shared<mds::CancelToken>();
}

// The language and host are read at each call, so the key changes with them.
QString AboutViewModel::getKey()
{
    return QStringLiteral("tradeStorageJson") + LocalSettings::instance().languageUsed().code()
           + Session::instance().userInfo().displayHost;
}

bool AboutViewModel::setAboutCacheData()
{
    const QString stored = SpUtils::instance().getString(getKey());
    if (stored.isEmpty())
        return false;
    const Json json = mds::parseOutsideJson(stored.toStdString(), "the stored about data");
    if (json.is_discarded() || !json.is_object()) {
        Log::e(QStringLiteral("AboutViewModel--setAboutCacheData--error--"));
        return false;
    }
    // AboutEntity::fromJson throws on settings of the wrong type; a damaged cache is logged and
    // answered with false, not passed on to the caller.
    try {
        _setAboutData(json);
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("AboutViewModel--setAboutCacheData--error--"), QString::fromUtf8(error.what()));
        return false;
    }
    return true;
}

void AboutViewModel::_setAboutData(const Json &json)
{
    if (!json.is_object() || json.empty())
        return;
    // Parsing comes before either observable is set, so a throw leaves the shown values as they
    // were.
    const AboutEntity entity = AboutEntity::fromJson(json);
    const AboutInfoEntity info = entity.infoEntity.value_or(AboutInfoEntity{});
    // Texts are told apart by position, so an absent one keeps its place as none.
    aboutTexts.set({info.company, info.website, info.email, info.phone, info.address});
    aboutEntity.set(entity);
}

QCoro::Task<AboutViewModel::FetchResult> AboutViewModel::getAboutData(FetchArgs args)
{
    // Taken before the wait, so a language switch meanwhile cannot store this reply under the new
    // language's key.
    const QString key = getKey();
    NetWorkUtils::instance().showErrorToast = false;
    replied.set(false);
    int code = -1;
    QString message = translate(QStringLiteral("request_failed"));

    QB::Args request;
    request.cancelToken = _cancelToken;
    request.showLoading = args.showLoading && !args.haveCache;
    request.params = Json{{"language", LocalSettings::instance().languageUsed().code().toStdString()},
                          {"theme", LocalSettings::instance().isDarkMode() ? "dark" : "light"}};
    // Own copies of the token and a weak pointer: after the wait, members may be touched only once
    // self is known to be alive.
    const std::shared_ptr<mds::CancelToken> token = _cancelToken;
    QPointer<AboutViewModel> self(this);
    const HttpReply reply = co_await QB::post(QBUrl::getAbout(args.host), std::move(request));
    // The flag sits on the shared instance, so it is set back before any early return.
    NetWorkUtils::instance().showErrorToast = true;
    // A dropped reply leaves replied false and runs no callback.
    if (!self || token->isCancelled() || (args.isRequestCurrent && !args.isRequestCurrent()))
        co_return FetchResult{false, message, self ? aboutEntity.value() : AboutEntity{}};

    replied.set(true);
    const Json &body = reply.data;
    if (body.is_object()) {
        // Without an integer "code" the value stays -1 and the reply counts as failed.
        if (const auto it = body.find("code"); it != body.end() && it->is_number_integer())
            code = it->get<int>();
        if (const auto it = body.find("message"); it != body.end() && it->is_string())
            message = QString::fromStdString(it->get<std::string>());
    }
    if (code != 0) {
        // A missing status counts as 0 and allows the toast; -9999 and below keep it silent.
        if (args.showToast && reply.statusCode.value_or(0) >= -9998)
            UIUtils::showToast(message);
    } else if (body.contains("data") && !body["data"].is_null()) {
        try {
            const Json &data = body["data"];
            if (data.is_object()) {
                _setAboutData(data);
                // Screens are updated first, then the text is stored. It is the reply's own JSON,
                // whose keys fromJson can read again.
                co_await SpUtils::instance().setString(key, QString::fromStdString(data.dump()));
            } else if (data.is_string()) {
                const Json decoded = mds::parseOutsideJson(data.get<std::string>(), "the about reply");
                if (decoded.is_discarded() || !decoded.is_object())
                    throw WlReadError("about data is not a JSON object");
                _setAboutData(decoded);
                co_await SpUtils::instance().setString(key, QString::fromStdString(data.get<std::string>()));
            }
        } catch (const std::exception &error) {
            Log::e(QStringLiteral("AboutViewModel--getAboutData--error--"), QString::fromUtf8(error.what()));
            code = -1;
            message = translate(QStringLiteral("request_error_data"));
        }
    } else if (args.showToast) {
        code = -1;
        message = translate(QStringLiteral("request_error_data"));
        UIUtils::showToast(message);
    }
    // Storing the text waits too, so the view model may have gone since the first check.
    if (!self)
        co_return FetchResult{code == 0, message, AboutEntity{}};
    if (args.callBack)
        args.callBack();
    co_return FetchResult{code == 0, message, aboutEntity.value()};
}

void AboutViewModel::onCleanup()
{
    // Both the owner and the destructor may call this; only the first call acts.
    if (_cleanedUp)
        return;
    _cleanedUp = true;
    if (_cancelToken && !_cancelToken->isCancelled())
        _cancelToken->cancel();
    aboutTexts.set({});
}
