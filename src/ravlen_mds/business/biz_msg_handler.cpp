/*
 * Gives each login step a fixed text that matches its qualified C++ name.
 */
#include "ravlen_mds/business/biz_msg_handler.h"

namespace mds {

QString toString(LoginInitSequences step)
{
    switch (step) {
    case LoginInitSequences::LoginToREST: return QStringLiteral("LoginInitSequences.LoginToREST");
    case LoginInitSequences::LoginToWebsocket: return QStringLiteral("LoginInitSequences.LoginToWebsocket");
    case LoginInitSequences::GetAccountInfo: return QStringLiteral("LoginInitSequences.GetAccountInfo");
    case LoginInitSequences::GetSymbolInfo: return QStringLiteral("LoginInitSequences.GetSymbolInfo");
    case LoginInitSequences::InitDone: return QStringLiteral("LoginInitSequences.InitDone");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; it reads as the
    // first step.
    return QStringLiteral("LoginInitSequences.LoginToREST");
}

} // namespace mds
