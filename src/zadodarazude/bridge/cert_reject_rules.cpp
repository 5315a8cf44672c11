/*
 * Turns a certificate or signature reject into a CertRejectAction, using only the error, the
 * certificate authority data and the context passed in. The authority is settled first because one
 * of them suppresses every action; after that the error code picks the case, and the context flags
 * refine it. Two small helpers serve the forced logout: one picks the event, the other builds the
 * log line.
 */
#include "bridge/cert_reject_rules.h"

#include "foundation/storage/web_ca_store.h"

#include <ravlen_mds/business/halvex6_err_code.h>

namespace {

using Kind = CertRejectAction::Kind;

// Gives an empty string when the data is no object or CAType is absent or not a string, so callers
// need no checks of their own.
QString caTypeOf(const Json &caInfo)
{
    if (!caInfo.is_object())
        return {};
    const auto it = caInfo.find("CAType");
    return it != caInfo.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

CertRejectAction certRejectAction(const mds::HalvexErrInfo &error, std::optional<bool> importCertFromHalvex,
                                  const Json &caInfo, const CertRejectContext &context)
{
    const WebCaWhiteLabel authority = webCaWhiteLabelForNative(caTypeOf(caInfo));
    // That securities firm's web authority handles its own certificates.
    if (authority == WebCaWhiteLabel::tarvik)
        return {};
    switch (mds::halvex6ErrCodeFrom(error.code)) {
    case mds::Halvex6ErrCode::certificateExpired:
        return {Kind::toast, QStringLiteral("certificate_expired_tips")};
    case mds::Halvex6ErrCode::certificateInvalid:
        return {Kind::toast, QStringLiteral("certificate_invalid_tips")};
    // canUpdate takes precedence over facadeAlive; with both false the reject passes without any
    // action.
    case mds::Halvex6ErrCode::certificateMissing:
        if (context.canUpdate)
            return {Kind::toast, QStringLiteral("certificate_missing_tips")};
        if (context.facadeAlive)
            return {Kind::toast, QStringLiteral("certificate_signature_verify_failed")};
        return {};
    case mds::Halvex6ErrCode::signatureInvalid:
        return {Kind::logError, QStringLiteral("onCertRejectData: Signature is invalid")};
    case mds::Halvex6ErrCode::signatureNotSupported:
        return {Kind::dropSigner, context.canUpdate ? QString() : QStringLiteral("certificateNoRequired")};
    // Order matters: the mirel authority is handled first and never leads to an import. For
    // others, an unfinished sign-in gets a text event, a finished one gets the import dialog if a
    // window can host it, and a forced logout if not.
    case mds::Halvex6ErrCode::signatureRequired:
        if (authority == WebCaWhiteLabel::mirel)
            return context.signInComplete ? CertRejectAction{Kind::forceLogout, {}} : CertRejectAction{};
        if (!context.signInComplete)
            return {Kind::requireSigner, importCertFromHalvex.value_or(false)
                                             ? QStringLiteral("certificateRequiredFromHalvex")
                                             : QStringLiteral("certificateRequiredFromLocal")};
        if (context.hasNavigationContext)
            return {Kind::importDialog, {}};
        return {Kind::forceLogout, {}};
    default:
        return {Kind::logError, QStringLiteral("onCertRejectData: unknown error")};
    }
}

WSMsgType forceLogoutEventOf(const mds::HalvexErrInfo &error)
{
    return error.code == mds::code(mds::Halvex6ErrCode::pwdIsChanged) ? WSMsgType::userPwdChanged
                                                                        : WSMsgType::forceLogout;
}

QString forceLogoutLogLine(const mds::HalvexErrInfo &error)
{
    QString reason;
    // An empty description is treated like a missing one, so the hint still gets its turn.
    if (error.desc && !error.desc->isEmpty())
        reason = *error.desc;
    else if (error.hint && !error.hint->isEmpty())
        reason = *error.hint;
    // The reason is substituted last, so a percent marker inside it is left as it is. Code 12 with
    // no description and the hint "expired" gives "force logout ---------12:expired".
    return QStringLiteral("force logout ---------%1:%2").arg(error.code).arg(reason);
}
