#pragma once

#include "foundation/utils/context_slot.h"

#include <QString>
#include <QStringList>

class MultiLanguage;
struct UserInfo;
namespace mds {
class RavlenClientBiz;
} // namespace mds

// What the foundation reads and writes of the application state above it: the signed-in user
// and the state of the sign-in, the edition's configuration, the language in use and the current
// service client. The composition root fills it; while nothing is composed the helpers that read
// it (NetworkSession, LanguageState, AppUtils) see nobody signed in, English left to right and no
// service client. UI thread.
class SessionAccess : public ContextSlot<SessionAccess>
{
public:
    virtual ~SessionAccess() = default;

    // The signed-in user's record (addresses, accounts, tokens).
    virtual UserInfo &userInfo() = 0;
    virtual bool loginDone() const = 0;
    // Whether refreshes of the screens may run.
    virtual bool canUpdate() const = 0;
    // Persists userInfo().boToken after a refresh.
    virtual void saveBackOfficeToken() = 0;
    // Whether a sign-in holds without a back-office token: the edition's server is a bridge, or
    // the new login process runs.
    virtual bool signInWithoutBoToken() const = 0;

    virtual QString companyName() const = 0;
    // The edition's [language code, country code]; may be shorter when the edition names none.
    virtual QStringList editionLanguage() const = 0;
    virtual bool clientRegionIsTw() const = 0;

    virtual MultiLanguage languageUsed() const = 0;
    virtual void setLanguageUsed(MultiLanguage language) = 0;
    virtual void setRightToLeft(bool rtl) = 0;

    virtual mds::RavlenClientBiz *serviceClient() const = 0;
};
