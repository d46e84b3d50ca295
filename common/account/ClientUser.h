#pragma once

#include "common/account/AccountDetails.h"

#include <QString>

// The account values one operation keeps from its start while the shared account record may
// change. A plain value: copies carry every field and are independent of their source.
class ClientUser {
public:
    ClientUser() = default;
    explicit ClientUser(const AccountDetails &account) : mAccount(account) {}

    const AccountDetails &account() const { return mAccount; }

    const QString &UserName() const { return mAccount.userName; }
    void setUserName(const QString &value) { mAccount.userName = value; }
    const QString &Password() const { return mAccount.password; }
    void setPassword(const QString &value) { mAccount.password = value; }
    // The transfer engine's whole port argument ("--port=" and the number).
    const QString &Port() const { return mAccount.port; }
    void setPort(const QString &value) { mAccount.port = value; }
    const QString &VornServerIP() const { return mAccount.vornServerIP; }
    void setVornServerIP(const QString &value) { mAccount.vornServerIP = value; }
    const QString &WebServerIP() const { return mAccount.webServerIP; }
    void setWebServerIP(const QString &value) { mAccount.webServerIP = value; }
    const QString &PrivateKey() const { return mAccount.privateKey; }
    void setPrivateKey(const QString &value) { mAccount.privateKey = value; }

    bool isDefaultKey() const { return mAccount.isDefaultKey; }
    void setISDefaultKey(bool value) { mAccount.isDefaultKey = value; }
    bool isVornUser() const { return mAccount.isVornUser; }
    void setVornUser(bool value) { mAccount.isVornUser = value; }
    bool isBusinessUser() const { return mAccount.isBusinessUser; }
    void setIsBusinessUser(bool value) { mAccount.isBusinessUser = value; }

    const QString &LoggedUserName() const { return mAccount.loggedUserName; }
    void setLoggedUserName(const QString &value) { mAccount.loggedUserName = value; }
    const QString &LoggedPassword() const { return mAccount.loggedPassword; }
    void setLoggedPassword(const QString &value) { mAccount.loggedPassword = value; }
    const QString &mMPCName() const { return mAccount.mpcName; }
    void setMPCName(const QString &value) { mAccount.mpcName = value; }
    const QString &EncodedPwd() const { return mAccount.encodedPwd; }
    void setEncodedPwd(const QString &value) { mAccount.encodedPwd = value; }
    const QString &EncodedPrivKey() const { return mAccount.encodedPrivKey; }
    void setEncodedPvtKey(const QString &value) { mAccount.encodedPrivKey = value; }
    const QString &Server1() const { return mAccount.server1; }
    void setServer1Name(const QString &value) { mAccount.server1 = value; }
    const QString &mAccountPlanType() const { return mAccount.accountPlanType; }
    void setMAccountPlanType(const QString &value) { mAccount.accountPlanType = value; }

    bool isSubAccount() const { return mAccount.isSubAccount; }
    void setIsSubAccount(bool value) { mAccount.isSubAccount = value; }
    const QString &serverIP() const { return mAccount.serverIP; }
    void setServerIP(const QString &value) { mAccount.serverIP = value; }

private:
    AccountDetails mAccount;
};
