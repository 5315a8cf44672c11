#pragma once

#include <QString>

#include <optional>

namespace mds {

// Error codes of the platform's own server. Error handling decides by a value's position,
// so the declaration order is fixed.
enum class Halvex6ErrCode {
    ok, unknown, internal, notReady, exception, unsupportedMsg, brokenMsg, wrongValueInMsg, pemViolation,
    timeout, userTempBlocked, userPermBlocked, disconnected, pwdIsChanged, userIsDeleted, acctIsDisabled,
    invalidLoginPwd, invalidSessTok, invalidVeriCode, invalidBraskPwd, pwdExpired, E_FAIL_GET_ACCT_SETTING,
    E_FAIL_GET_ACCT_VAL, E_FAIL_GET_SYM_INFO, E_SVR_DATA_NOT_READY, E_INVALID_TRD_CMD, E_INVALID_SYM,
    E_INVALID_PRICE, E_INVALID_VOL, E_NEW_ORD, E_NOT_ENOUGH_MARGIN, E_REJ, signatureRequired,
    certificateMissing, certificateInvalid, certificateExpired, signatureInvalid, signatureNotSupported,
};

qint64 code(Halvex6ErrCode value);
QString description(Halvex6ErrCode value);
// "Halvex6ErrCode.<name>"
QString toString(Halvex6ErrCode value);
// The value with that code; none or an unknown code gives unknown.
Halvex6ErrCode halvex6ErrCodeFrom(std::optional<qint64> code);

} // namespace mds
