#pragma once

#include "common/account/AccountDetails.h"

#include <QString>

#include <atomic>

// The account details of one operation, filled by its controller before the manager starts.
// Only the SSL flag changes later (managers and the engine pool's fallback, on engine threads),
// and only for this operation: nothing here is stored for later runs.
class QuarvelUserData {
public:
    QuarvelUserData() = default;
    QuarvelUserData(const QuarvelUserData &) = delete;
    QuarvelUserData &operator=(const QuarvelUserData &) = delete;

    const AccountDetails &account() const { return mAccount; }

    QString userName() const { return mAccount.userName; }
    void setUserName(const QString &value) { mAccount.userName = value; }
    // Plain secrets: never logged, never put on a command line.
    QString password() const { return mAccount.password; }
    void setPassword(const QString &value) { mAccount.password = value; }
    // The complete port argument, "--port=" and the storage server's port.
    QString port() const { return mAccount.port; }
    void setPort(const QString &value) { mAccount.port = value; }
    QString vornServerIP() const { return mAccount.vornServerIP; }
    void setVornServerIP(const QString &value) { mAccount.vornServerIP = value; }
    QString webServerIP() const { return mAccount.webServerIP; }
    void setWebServerIP(const QString &value) { mAccount.webServerIP = value; }
    QString privateKey() const { return mAccount.privateKey; }
    void setPrivateKey(const QString &value) { mAccount.privateKey = value; }
    QString loggedUserName() const { return mAccount.loggedUserName; }
    void setLoggedUserName(const QString &value) { mAccount.loggedUserName = value; }
    QString loggedPassword() const { return mAccount.loggedPassword; }
    void setLoggedPassword(const QString &value) { mAccount.loggedPassword = value; }
    QString mpcName() const { return mAccount.mpcName; }
    void setMpcName(const QString &value) { mAccount.mpcName = value; }
    // The secrets in the transfer engine's encoded form, as its secret files hold them.
    QString encodedPwd() const { return mAccount.encodedPwd; }
    void setEncodedPwd(const QString &value) { mAccount.encodedPwd = value; }
    QString encodedPrivKey() const { return mAccount.encodedPrivKey; }
    void setEncodedPrivKey(const QString &value) { mAccount.encodedPrivKey = value; }
    QString server1() const { return mAccount.server1; }
    void setServer1(const QString &value) { mAccount.server1 = value; }
    QString accountPlanType() const { return mAccount.accountPlanType; }
    void setAccountPlanType(const QString &value) { mAccount.accountPlanType = value; }
    bool isSubAccount() const { return mAccount.isSubAccount; }
    void setIsSubAccount(bool value) { mAccount.isSubAccount = value; }
    bool isDefaultKeyAccount() const { return mAccount.isDefaultKey; }
    void setIsDefaultKeyAccount(bool value) { mAccount.isDefaultKey = value; }
    qint32 serverType() const { return mServerType; }
    void setServerType(qint32 value) { mServerType = value; }
    QString serverRoot() const { return mServerRoot; }
    void setServerRoot(const QString &value) { mServerRoot = value; }
    QString deviceID() const { return mDeviceID; }
    void setDeviceID(const QString &value) { mDeviceID = value; }
    QString nickName() const { return mNickName; }
    void setNickName(const QString &value) { mNickName = value; }
    bool isSSL() const { return mIsSSL; }
    void setIsSSL(bool value) { mIsSSL = value; }
    // Clears the flag; true only for the caller that changed it, so one fallback runs per operation.
    bool clearSSL() { return mIsSSL.exchange(false); }
    bool isVornUser() const { return mAccount.isVornUser; }
    void setIsVornUser(bool value) { mAccount.isVornUser = value; }
    QString serverIP() const { return mAccount.serverIP; }
    void setServerIP(const QString &value) { mAccount.serverIP = value; }

private:
    AccountDetails mAccount;
    qint32 mServerType = 0;
    QString mServerRoot;
    QString mDeviceID;
    QString mNickName;
    std::atomic<bool> mIsSSL{false};
};
