/*
 * Validates a password-change form and sends the change to the gateway. CheckPasswordChange stops
 * at the first failed check and names the field to focus. ChangePassword calls ModifyPwd once; if
 * it throws, Probe runs balance queries signed first with the new password, then with the old one,
 * to learn which one the gateway holds.
 */
#include "core/PasswordChange.h"

#include "core/LoginState.h"
#include "core/SmsApi.h"

TPasswordCheck CheckPasswordChange(const QString& oldPw, const QString& newPw, const QString& confirm,
                                   const QString& current)
{
    if (oldPw.isEmpty())
        return {QStringLiteral("请输入原始密码！"), TPasswordField::Old};
    if (oldPw != current)
        return {QStringLiteral("原始密码不正确，请重新输入！"), TPasswordField::Old};
    if (newPw.isEmpty())
        return {QStringLiteral("请输入新的密码！"), TPasswordField::New};
    // Six characters are the minimum; "abcde" (5) is refused.
    if (newPw.size() <= 5)
        return {QStringLiteral("密码长度不得小于六位！"), TPasswordField::New};
    if (confirm.isEmpty())
        return {QStringLiteral("请输入确认密码！"), TPasswordField::Confirm};
    // A mismatch puts the focus on the new password, not on the confirmation.
    if (newPw != confirm)
        return {QStringLiteral("两次密码输入不一致！"), TPasswordField::New};
    return {};
}

namespace {
// 1: the gateway accepted the password, 0: it answered otherwise, -1: no answer.
int Probe(TSms_API& api, const QString& password)
{
    const QString kept = api.Password;
    api.Password = password;
    int result = -1;
    try {
        TQryBalance_Re re;
        api.QryBalance(re);
        // Any reply code other than 1 counts as 0.
        result = re.replyCode == 1 ? 1 : 0;
    } catch (const ESms_Error&) {
    }
    // Put back on every path that returns, so only ChangePassword decides which password the
    // client keeps.
    api.Password = kept;
    return result;
}
} // namespace

TPasswordResult ChangePassword(TSms_API& api, const QString& newPw)
{
    const QString oldPw = api.Password;
    TModifyPassword_Re re;
    try {
        api.ModifyPwd(newPw, re);
    } catch (const ESms_Error& e) {
        // The request may have reached the gateway: it is never sent again, but asked about.
        if (Probe(api, newPw) == 1) {
            api.Password = newPw;
            LoginState().CurrentPassword = newPw;
            return {TPasswordOutcome::Changed, QStringLiteral("未收到修改密码的应答，经核实新密码已生效。")};
        }
        // Reached only when the new password was not accepted.
        if (Probe(api, oldPw) == 1)
            return {TPasswordOutcome::Unchanged, e.Message() + QStringLiteral("\n经核实密码未修改，原密码仍然有效。")};
        return {TPasswordOutcome::Unknown,
                e.Message() + QStringLiteral("\n无法确认密码是否已修改，新密码可能已经生效，请稍后用新密码登录核实。")};
    }
    if (re.replyCode == 1) {
        LoginState().CurrentPassword = newPw;
        return {TPasswordOutcome::Changed, re.replyMsg};
    }
    return {TPasswordOutcome::Refused, re.replyMsg};
}
