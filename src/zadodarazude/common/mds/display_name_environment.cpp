/*
 * Connects the library's display-name code to the application through callbacks. Each one reads
 * its singleton when called, so a language change or a finished sign-in takes effect without
 * building the environment again.
 */
#include "common/mds/display_name_environment.h"

#include "app/app_configs.h"
#include "app/local_settings.h"
#include "app/session.h"
#include "common/languages/message_tables.h"
#include "common/mds/business_manager.h"
#include "common/utils/log.h"

mds::DisplayNameEnvironment appDisplayNameEnvironment()
{
    mds::DisplayNameEnvironment env;
    env.language = [] { return LocalSettings::instance().languageUsed().code(); };
    env.serverKind = [] { return AppConfigs::instance().serverKind; };
    env.signInComplete = [] { return Session::instance().loginDone; };
    // Depends on the token alone, not on loginDone, so the two answers can differ.
    env.backOfficeReady = [] { return !Session::instance().userInfo().boToken.isEmpty(); };
    env.findSymbol = [](const QString &code) { return BusinessManager::instance().findSymByName(code); };
    env.translate = [](const QString &key) { return translate(key); };
    env.debugLog = [](const QString &line) { Log::d(line); };
    return env;
}
