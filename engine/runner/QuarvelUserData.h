#pragma once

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

    QString userName() const { return mUserName; }
    void setUserName(const QString &value) { mUserName = value; }
    // Plain secrets: never logged, never put on a command line.
    QString password() const { return mPassword; }
    void setPassword(const QString &value) { mPassword = value; }
    // The complete port argument, "--port=" and the storage server's port.
    QString port() const { return mPort; }
    void setPort(const QString &value) { mPort = value; }
    QString vornServerIP() const { return mVornServerIP; }
    void setVornServerIP(const QString &value) { mVornServerIP = value; }
    QString webServerIP() const { return mWebServerIP; }
    void setWebServerIP(const QString &value) { mWebServerIP = value; }
    QString privateKey() const { return mPrivateKey; }
    void setPrivateKey(const QString &value) { mPrivateKey = value; }
    QString loggedUserName() const { return mLoggedUserName; }
    void setLoggedUserName(const QString &value) { mLoggedUserName = value; }
    QString loggedPassword() const { return mLoggedPassword; }
    void setLoggedPassword(const QString &value) { mLoggedPassword = value; }
    QString mpcName() const { return mMpcName; }
    void setMpcName(const QString &value) { mMpcName = value; }
    // The secrets in the transfer engine's encoded form, as its secret files hold them.
    QString encodedPwd() const { return mEncodedPwd; }
    void setEncodedPwd(const QString &value) { mEncodedPwd = value; }
    QString encodedPrivKey() const { return mEncodedPrivKey; }
    void setEncodedPrivKey(const QString &value) { mEncodedPrivKey = value; }
    QString server1() const { return mServer1; }
    void setServer1(const QString &value) { mServer1 = value; }
    QString accountPlanType() const { return mAccountPlanType; }
    void setAccountPlanType(const QString &value) { mAccountPlanType = value; }
    bool isSubAccount() const { return mIsSubAccount; }
    void setIsSubAccount(bool value) { mIsSubAccount = value; }
    bool isDefaultKeyAccount() const { return mIsDefaultKeyAccount; }
    void setIsDefaultKeyAccount(bool value) { mIsDefaultKeyAccount = value; }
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
    bool isVornUser() const { return mIsVornUser; }
    void setIsVornUser(bool value) { mIsVornUser = value; }
    QString serverIP() const { return mServerIP; }
    void setServerIP(const QString &value) { mServerIP = value; }

private:
    QString mUserName;
    QString mPassword;
    QString mPort;
    QString mVornServerIP;
    QString mWebServerIP;
    QString mPrivateKey;
    QString mLoggedUserName;
    QString mLoggedPassword;
    QString mMpcName;
    QString mEncodedPwd;
    QString mEncodedPrivKey;
    QString mServer1;
    QString mAccountPlanType;
    bool mIsSubAccount = false;
    bool mIsDefaultKeyAccount = false;
    qint32 mServerType = 0;
    QString mServerRoot;
    QString mDeviceID;
    QString mNickName;
    std::atomic<bool> mIsSSL{false};
    bool mIsVornUser = false;
    QString mServerIP;
};
