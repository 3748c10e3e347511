// Changing the account password at the gateway: the local checks and the
// change itself, with a look at which password holds when the answer is lost.
#pragma once

#include <QString>

class TSms_API;

enum class TPasswordField { None, Old, New, Confirm };
struct TPasswordCheck {
    QString Message;
    TPasswordField Focus = TPasswordField::None;
    bool Ok() const { return Message.isEmpty(); }
};
// The values are trimmed by the caller; current is CurrentPassword.
TPasswordCheck CheckPasswordChange(const QString& oldPw, const QString& newPw, const QString& confirm,
                                   const QString& current);

enum class TPasswordOutcome {
    Changed,      // the gateway took the new password
    Refused,      // the gateway answered and kept the old one
    Unchanged,    // no answer; the old password still holds
    Unknown,      // no answer and neither password could be confirmed
};
struct TPasswordResult {
    TPasswordOutcome Outcome = TPasswordOutcome::Unknown;
    QString Message;  // what the user is told
};

// ModifyPwd once. When its answer is lost, a balance query signed with the new
// password, then with the old, tells which one the gateway holds; the client's
// Password and CurrentPassword follow the one it accepted.
TPasswordResult ChangePassword(TSms_API& api, const QString& newPw);
