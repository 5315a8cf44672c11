#pragma once

#include "bridge/business_events.h"

#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/util/json.h>

#include <QString>

#include <optional>

// What a certificate or signature reject asks of the application, decided apart from the
// widgets, the signer and the stores that carry it out. BusinessMsgHandler's onCertRejectData
// performs the action; UI thread.
struct CertRejectAction
{
    enum class Kind {
        none,
        toast,          // text: the translation key to show
        logError,       // text: the error line
        dropSigner,     // requests go unsigned and the stored certificate is forgotten; text: event or empty
        requireSigner,  // the signer is in use again; text: the text event for the sign-in flow
        importDialog,   // the signer is in use again; ask for the certificate in the main window
        forceLogout,    // fire (forceLogout, error)
    };
    Kind kind = Kind::none;
    QString text;

    friend bool operator==(const CertRejectAction &, const CertRejectAction &) = default;
};

// The state of the application the decision depends on.
struct CertRejectContext
{
    bool canUpdate = false;             // Session::canUpdate
    bool facadeAlive = false;           // a service client exists and is not stopped
    bool signInComplete = false;        // the main window is about to open or open
    bool hasNavigationContext = false;  // the main window can host a dialog
};

CertRejectAction certRejectAction(const mds::HalvexErrInfo &error, std::optional<bool> importCertFromHalvex,
                                  const Json &caInfo, const CertRejectContext &context);

// The forced-logout event of an error: a password changed elsewhere signs out with its own notice.
WSMsgType forceLogoutEventOf(const mds::HalvexErrInfo &error);
// "force logout ---------<code>:<description, else hint, else nothing>"
QString forceLogoutLogLine(const mds::HalvexErrInfo &error);
