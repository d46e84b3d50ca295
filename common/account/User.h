#pragma once

#include "common/account/AccountDetails.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// The account signed in for this process: one record per process, never destroyed. Its fields
// are read and written whole under the record's lock from any thread. It also carries the
// program's built-in client identity, presented when a server asks for a client certificate.
class User {
public:
    static User *sharedUser();

    User(const User &) = delete;
    User &operator=(const User &) = delete;

    // The shared account fields together, read in one go.
    AccountDetails accountDetails() const;

    QString UserName() const;
    void setUserName(const QString &value);
    // The account password in plain.
    QString Password() const;
    void setPassword(const QString &value);
    // The transfer engine's whole port argument ("--port=" and the number), not a bare number.
    QString Port() const;
    void setPort(const QString &value);
    QString VornServerIP() const;
    void setVornServerIP(const QString &value);
    QString WebServerIP() const;
    void setWebServerIP(const QString &value);
    QString PrivateKey() const;
    void setPrivateKey(const QString &value);
    bool isDefaultKey() const;
    void setISDefaultKey(bool value);
    bool isVornUser() const;
    void setVornUser(bool value);
    bool isBusinessUser() const;
    void setIsBusinessUser(bool value);
    QString LoggedUserName() const;
    void setLoggedUserName(const QString &value);
    QString LoggedPassword() const;
    void setLoggedPassword(const QString &value);
    QString mMPCName() const;
    void setMPCName(const QString &value);
    // The password and the private key in the transfer engine's encoded form, in plain here;
    // setting files keep them scrambled.
    QString EncodedPwd() const;
    void setEncodedPwd(const QString &value);
    QString EncodedPrivKey() const;
    void setEncodedPvtKey(const QString &value);
    QString Server1() const;
    void setServer1Name(const QString &value);
    QString mAccountPlanType() const;
    void setMAccountPlanType(const QString &value);
    bool mUnlimtedAccess() const;
    void setMUnlimtedAccess(bool value);
    bool mIsSubAccount() const;
    void setMIsSubAccount(bool value);
    QString WebServerAddress() const;
    void setWebServerAddress(const QString &value);
    bool isNewDBVornUser() const;
    void setIsNewDBVornUser(bool value);
    bool keyChainUnlockEnabled() const;
    void setKeyChainUnlockEnabled(bool value);
    QString serverIP() const;
    void setServerIP(const QString &value);
    QString token() const;
    void setToken(const QString &value);

    // Fills the account fields from a profile's login-details dictionary: "Username", the
    // storage-service flag "isVorn" (YES when missing), "serverName", "pvtkey"; for storage-service
    // accounts "Password" as stored, "EPassword" and "encpvtkey" unscrambled (without
    // "encpvtkey" the encoded key comes from `storedEncodedPrivateKey`, when given) and the port
    // argument with `storagePort`; for rsync-type accounts "QuarvelPassword" unscrambled and the
    // port argument "--port=" with the plain rsync port (`RsyncPlainPort`, 65368 unless configured).
    void fillFromLoginDetails(const QVariantMap &details, const QString &storagePort,
                              const std::function<QString()> &storedEncodedPrivateKey = {});

    // Puts the installation's client identity (the PKCS#12 file named by "ClientIdentityFilePath")
    // into the process-wide slot, in its stored text form. Called once at start.
    void SaveCertificateIdentityData();
    // The identity's PKCS#12 bytes decoded from the slot; empty when the slot holds none.
    QByteArray decodeCertificateData() const;
    // The identity opened with its passphrase, as the TLS configuration a request presents;
    // nothing when it cannot be opened. Kept in memory only: nothing is left to clear afterwards.
    std::optional<QSslConfiguration> getIdentityForCertificate() const;

private:
    friend class UserTestAccess;

    User();

    template <typename T> T read(const T &field) const
    {
        std::lock_guard lock(mMutex);
        return field;
    }
    template <typename T> void write(T &field, const T &value)
    {
        std::lock_guard lock(mMutex);
        field = value;
    }

    mutable std::mutex mMutex;
    AccountDetails mAccount;
    std::atomic<bool> mUnlimitedAccess{true};
    QString mWebServerAddress;
    std::atomic<bool> mIsNewDBVornUser{false};
    std::atomic<bool> mKeyChainUnlockEnabled{false};
    QString mToken;
    QString mIdentityText;
};
