#pragma once

#include <QString>

// The account values one operation keeps from its start while the shared account record may
// change. A plain value: copies carry every field and are independent of their source.
class ClientUser {
public:
    const QString &UserName() const { return mUserName; }
    void setUserName(const QString &value) { mUserName = value; }
    const QString &Password() const { return mPassword; }
    void setPassword(const QString &value) { mPassword = value; }
    // The transfer engine's whole port argument ("--port=" and the number).
    const QString &Port() const { return mPort; }
    void setPort(const QString &value) { mPort = value; }
    const QString &VornServerIP() const { return mVornServerIP; }
    void setVornServerIP(const QString &value) { mVornServerIP = value; }
    const QString &WebServerIP() const { return mWebServerIP; }
    void setWebServerIP(const QString &value) { mWebServerIP = value; }
    const QString &PrivateKey() const { return mPrivateKey; }
    void setPrivateKey(const QString &value) { mPrivateKey = value; }

    bool isDefaultKey() const { return mIsDefaultKey; }
    void setISDefaultKey(bool value) { mIsDefaultKey = value; }
    bool isVornUser() const { return mIsVornUser; }
    void setVornUser(bool value) { mIsVornUser = value; }
    bool isBusinessUser() const { return mIsBusinessUser; }
    void setIsBusinessUser(bool value) { mIsBusinessUser = value; }

    const QString &LoggedUserName() const { return mLoggedUserName; }
    void setLoggedUserName(const QString &value) { mLoggedUserName = value; }
    const QString &LoggedPassword() const { return mLoggedPassword; }
    void setLoggedPassword(const QString &value) { mLoggedPassword = value; }
    const QString &mMPCName() const { return mMpcName; }
    void setMPCName(const QString &value) { mMpcName = value; }
    const QString &EncodedPwd() const { return mEncodedPwd; }
    void setEncodedPwd(const QString &value) { mEncodedPwd = value; }
    const QString &EncodedPrivKey() const { return mEncodedPrivKey; }
    void setEncodedPvtKey(const QString &value) { mEncodedPrivKey = value; }
    const QString &Server1() const { return mServer1; }
    void setServer1Name(const QString &value) { mServer1 = value; }
    const QString &mAccountPlanType() const { return mPlanType; }
    void setMAccountPlanType(const QString &value) { mPlanType = value; }

    bool isSubAccount() const { return mIsSubAccount; }
    void setIsSubAccount(bool value) { mIsSubAccount = value; }
    const QString &serverIP() const { return mServerIP; }
    void setServerIP(const QString &value) { mServerIP = value; }

private:
    QString mUserName;
    QString mPassword;
    QString mPort;
    QString mVornServerIP;
    QString mWebServerIP;
    QString mPrivateKey;
    bool mIsDefaultKey = false;
    bool mIsVornUser = false;
    bool mIsBusinessUser = false;
    QString mLoggedUserName;
    QString mLoggedPassword;
    QString mMpcName;
    QString mEncodedPwd;
    QString mEncodedPrivKey;
    QString mServer1;
    QString mPlanType;
    bool mIsSubAccount = false;
    QString mServerIP;
};
