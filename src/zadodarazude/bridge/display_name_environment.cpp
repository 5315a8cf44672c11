/*
 * Connects the display name loader to the application through a set of callbacks. One function
 * fills in those that read settings, session and symbols; the install function adds the
 * back-office request and hands the whole set to the loader.
 */
#include "bridge/display_name_environment.h"

#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "foundation/network/http_utils.h"
#include "bridge/http_utils_mds.h"
#include "foundation/utils/log.h"

// The callbacks capture no state and look up the singletons on each call, so a language change or
// a later sign-in is seen without installing again. backOfficeGet is not set here.
mds::DisplayNameEnvironment appDisplayNameEnvironment()
{
    mds::DisplayNameEnvironment env;
    env.language = [] { return LocalSettings::instance().languageUsed().code(); };
    env.serverKind = [] { return AppConfigs::instance().serverKind; };
    env.signInComplete = [] { return Session::instance().loginDone; };
    env.backOfficeReady = [] { return !Session::instance().userInfo().boToken.isEmpty(); };
    env.findSymbol = [](const QString &code) { return BusinessManager::instance().findSymByName(code); };
    env.translate = [](const QString &key) { return translate(key); };
    env.debugLog = [](const QString &line) { Log::d(line); };
    return env;
}

namespace {

// Parameters are taken by value because the coroutine frame must own them across the await.
QCoro::Task<mds::HttpResponse> backOfficeGet(QString path, std::map<QString, QString> query, Json extra,
                                             std::shared_ptr<mds::CancelToken> cancelToken)
{
    Json queryParameters = Json::object();
    // Values go in as JSON strings, even numeric ones: page 2 becomes "2".
    for (const auto &[name, value] : query)
        queryParameters[name.toStdString()] = value.toStdString();
    HttpOptions options;
    options.extra = std::move(extra);
    const HttpReply reply = co_await HttpUtils::instance().request(std::move(path), std::move(cancelToken), Json(),
                                                                   true, HttpMethod::get, std::move(options),
                                                                   std::move(queryParameters));
    co_return HttpUtilsMds::toResponse(reply);
}

} // namespace

void installAppDisplayNameEnvironment()
{
    mds::DisplayNameEnvironment env = appDisplayNameEnvironment();
    env.backOfficeGet = &backOfficeGet;
    mds::DisplayNameLoader::instance().setEnvironment(std::move(env));
}
