/*
 * Translates between numeric error codes and the enum by means of a single table. The position of
 * a row is the enum value, so code, name and description are found by plain indexing, while the
 * way back from a number uses a hash built from the same rows. A new error therefore needs an
 * enumerator and a row at the same position.
 */
#include "ravlen_mds/business/halvex6_err_code.h"

#include <QHash>

#include <iterator>

namespace mds {

namespace {

// The code is stored because it differs from the row's position once the numbers stop being
// consecutive: code 33 sits at index 20.
struct Entry {
    qint64 code;
    const char *name;
    const char *description;
};

// In declaration order, so a value indexes its own row.
constexpr Entry kEntries[] = {
    {0, "ok", "everything is OK"},
    {1, "unknown", "unknown error"},
    {2, "internal", "internal error"},
    {3, "notReady", "server is not ready"},
    {4, "exception", "exception occurred"},
    {5, "unsupportedMsg", "unsupported message"},
    {6, "brokenMsg", "broken message"},
    {7, "wrongValueInMsg", "wrong value in the message"},
    {8, "pemViolation", "permission violation"},
    {9, "timeout", "operation timeout"},
    {10, "userTempBlocked", "the user is temporary blocked"},
    {11, "userPermBlocked", "the user is permanently blocked"},
    {12, "disconnected", "disconnected"},
    {13, "pwdIsChanged", "Password has been changed."},
    {14, "userIsDeleted", "the user is deleted"},
    {15, "acctIsDisabled", "the account is disabled"},
    {16, "invalidLoginPwd", "invalid password"},
    {17, "invalidSessTok", "invalid session token"},
    {18, "invalidVeriCode", "invalid verification code"},
    {19, "invalidBraskPwd", "invalid password"},
    {33, "pwdExpired", "password expired"},
    {106001, "E_FAIL_GET_ACCT_SETTING", "Failed to get the account's setting info."},
    {106002, "E_FAIL_GET_ACCT_VAL", "Failed to get the account's value info."},
    {106003, "E_FAIL_GET_SYM_INFO", "Failed to get the symbol info."},
    {106004, "E_SVR_DATA_NOT_READY", "Server data is not ready, please retry."},
    {109001, "E_INVALID_TRD_CMD", "Invalid trade command."},
    {109002, "E_INVALID_SYM", "Invalid symbol."},
    {109003, "E_INVALID_PRICE", "Invalid price."},
    {109004, "E_INVALID_VOL", "Invalid volume."},
    {114001, "E_NEW_ORD", "New order"},
    {114002, "E_NOT_ENOUGH_MARGIN", "Not enough margin."},
    {118003, "E_REJ", "Rejected."},
    {120, "signatureRequired", "Signature is required"},
    {121, "certificateMissing", "Certificate is missing"},
    {122, "certificateInvalid", "Certificate is invalid"},
    {123, "certificateExpired", "Certificate is expired"},
    {124, "signatureInvalid", "Signature is invalid"},
    {125, "signatureNotSupported", "Signature is not supported"},
};

// Ties the number of rows to the last enumerator, so a row or enumerator added alone stops the
// build. It compares the count, not the order, which has to be kept by hand.
static_assert(std::size(kEntries) == std::size_t(Halvex6ErrCode::signatureNotSupported) + 1);

// The value is used as an index without a range check, so it must be a declared enumerator, not a
// number cast from a message. Raw numbers go through halvex6ErrCodeFrom.
const Entry &entry(Halvex6ErrCode value) { return kEntries[std::size_t(value)]; }

} // namespace

qint64 code(Halvex6ErrCode value) { return entry(value).code; }

QString description(Halvex6ErrCode value) { return QString::fromUtf8(entry(value).description); }

QString toString(Halvex6ErrCode value)
{
    // Prefixes the row's name, so the first row gives "Halvex6ErrCode.ok".
    return QStringLiteral("Halvex6ErrCode.") + QLatin1String(entry(value).name);
}

Halvex6ErrCode halvex6ErrCodeFrom(std::optional<qint64> code)
{
    // A missing code is reported as unknown, not as ok, so it cannot pass for success.
    if (!code)
        return Halvex6ErrCode::unknown;
    // Built once, on the first call that has a code, and just read afterwards. Codes must be
    // unique in the table, since a later insert would replace an earlier one.
    static const QHash<qint64, Halvex6ErrCode> byCode = [] {
        QHash<qint64, Halvex6ErrCode> map;
        for (std::size_t i = 0; i < std::size(kEntries); ++i)
            map.insert(kEntries[i].code, Halvex6ErrCode(i));
        return map;
    }();
    // A number outside the table, such as 20, gives the same result as code 1, so the original
    // number is lost here.
    return byCode.value(*code, Halvex6ErrCode::unknown);
}

} // namespace mds
