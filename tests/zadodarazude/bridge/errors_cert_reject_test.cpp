/*
 * Checks the rules that turn a certificate rejection into an action, as a table: an error code, an
 * optional import flag, JSON naming the certificate authority and four context flags go in, and a
 * kind with a text comes out. A second test checks which event type a forced logout's code leads
 * to and how its log line is put together. Both build their errors with errorOf and call free
 * functions, so no client or window has to be set up.
 */
#include "bridge/cert_reject_rules.h"

#include <gtest/gtest.h>

using Kind = CertRejectAction::Kind;

namespace {

mds::HalvexErrInfo errorOf(qint64 code, std::optional<QString> desc = {}, std::optional<QString> hint = {})
{
    mds::HalvexErrInfo error;
    error.code = code;
    error.desc = std::move(desc);
    error.hint = std::move(hint);
    return error;
}

} // namespace

TEST(CertRejectRules, DecidesByCodeAuthorityAndSignInState)
{
    const Json mirel = {{"CAType", "MIREL"}};
    const Json tarvik = {{"CAType", "tarvik"}};
    // The flags are positional, so reordering the fields of CertRejectContext would silently
    // change what the cases mean. signedInNoWindow differs from signedIn in the last flag alone,
    // which turns importDialog into forceLogout for code 120.
    const CertRejectContext signingIn{false, true, false, false};
    const CertRejectContext signedIn{true, true, true, true};
    const CertRejectContext signedInNoWindow{true, true, true, false};
    const CertRejectContext gone{false, false, false, false};
    struct Case {
        const char *name;
        qint64 code;
        // Set in requiredFromHalvex alone, where true changes the text from
        // certificateRequiredFromLocal to certificateRequiredFromHalvex.
        std::optional<bool> importCert;
        // With tarvik, codes 120 and 123 give the default action, where empty JSON gives
        // importDialog and a toast for the same signed-in context.
        Json ca;
        CertRejectContext context;
        CertRejectAction expected;
    };
    const Case cases[] = {
        {"expired", 123, {}, {}, signedIn, {Kind::toast, "certificate_expired_tips"}},
        {"invalid", 122, {}, {}, signedIn, {Kind::toast, "certificate_invalid_tips"}},
        {"missingSignedIn", 121, {}, {}, signedIn, {Kind::toast, "certificate_missing_tips"}},
        {"missingWhileSigningIn", 121, {}, {}, signingIn, {Kind::toast, "certificate_signature_verify_failed"}},
        {"missingWithoutService", 121, {}, {}, gone, {}},
        {"signatureInvalid", 124, {}, {}, signedIn, {Kind::logError, "onCertRejectData: Signature is invalid"}},
        {"notSupportedSignedIn", 125, {}, {}, signedIn, {Kind::dropSigner, ""}},
        {"notSupportedWhileSigningIn", 125, {}, {}, signingIn, {Kind::dropSigner, "certificateNoRequired"}},
        {"requiredMirelWhileSigningIn", 120, {}, mirel, signingIn, {}},
        {"requiredMirelSignedIn", 120, {}, mirel, signedIn, {Kind::forceLogout, ""}},
        {"requiredFromLocal", 120, {}, {}, signingIn, {Kind::requireSigner, "certificateRequiredFromLocal"}},
        {"requiredFromHalvex", 120, true, {}, signingIn, {Kind::requireSigner, "certificateRequiredFromHalvex"}},
        {"requiredSignedIn", 120, {}, {}, signedIn, {Kind::importDialog, ""}},
        {"requiredWithoutWindow", 120, {}, {}, signedInNoWindow, {Kind::forceLogout, ""}},
        {"tarvikChangesNothing", 120, {}, tarvik, signedIn, {}},
        {"tarvikExpired", 123, {}, tarvik, signedIn, {}},
        {"unknown", 7, {}, {}, signedIn, {Kind::logError, "onCertRejectData: unknown error"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CertRejectAction action = certRejectAction(errorOf(c.code), c.importCert, c.ca, c.context);
        EXPECT_EQ(int(action.kind), int(c.expected.kind));
        EXPECT_EQ(action.text, c.expected.text);
    }
}

TEST(CertRejectRules, ForcedLogoutEventAndLogLine)
{
    EXPECT_EQ(forceLogoutEventOf(errorOf(13)), WSMsgType::userPwdChanged);
    for (const qint64 code : {14, 15, 19, 120})
        EXPECT_EQ(forceLogoutEventOf(errorOf(code)), WSMsgType::forceLogout) << code;

    EXPECT_EQ(forceLogoutLogLine(errorOf(14, QStringLiteral("the user is deleted"), QStringLiteral("Tok"))),
              QStringLiteral("force logout ---------14:the user is deleted"));
    // An empty description counts as none, so the hint "Tok" takes its place; with neither, the
    // line ends at the colon.
    EXPECT_EQ(forceLogoutLogLine(errorOf(14, QString(), QStringLiteral("Tok"))),
              QStringLiteral("force logout ---------14:Tok"));
    EXPECT_EQ(forceLogoutLogLine(errorOf(14)), QStringLiteral("force logout ---------14:"));
}
