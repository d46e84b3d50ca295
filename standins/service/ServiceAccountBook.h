#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// The accounts the stand-in service knows, kept in "<store>/accounts.json". Passwords and private
// keys are kept only as salted PBKDF2 digests. The file may be changed by the command line while
// the server runs; the server re-reads it when it changed.
class ServiceAccountBook {
public:
    struct Computer {
        QString deviceId;
        QString nickName;
        bool deleted = false;
    };
    struct Account {
        QString user;                              // lower case, as the transfer engine's target names it
        QString passwordDigest;                    // "pbkdf2-sha256$<iterations>$<salt hex>$<digest hex>"
        QString keyDigest;                         // same form; empty for an account on the default key
        int type = 0;                              // 0 storage account, 1 and 2 dedup accounts
        QString status = QStringLiteral("active"); // active, blocked, cancelled, expired, maintenance
        qint64 quotaBytes = 0;                     // 0: no limit
        bool newDatabase = false;                  // the server keeps this account's listing in the new kind
        bool syncConfigured = false;               // the account has its sync account (creation page)
        int tabViewPlanType = 0;                   // the sidebar layout the sign-in reply names (1: sync first)
        // A sister-service account's files: the folder its rsync daemon serves (absolute); empty
        // for every other account.
        QString rsyncFolder;
        // A sister-service account mapped to a web host ("www." first) is of the older W2 kind,
        // whose files only the older delete script reaches.
        QString mappedUser;
        // How the user-details script names the account's servers: "QUARVEL" (its storage and
        // quota servers as "server2" and "server5") or "ZPSYNC" (the sync servers "vornsrvr",
        // "vornsrvrip", "vornwebsrvr", "vornwebsrvrip" and "datacenter").
        QString accountKind = QStringLiteral("QUARVEL");
        // The quota server the user-details script names; empty: this service's own address.
        QString quotaServer;
        QList<Computer> computers;
    };

    explicit ServiceAccountBook(QString storeDir);

    QString path() const;
    // Reads the file when it changed since the last read; a missing file is an empty book.
    bool reloadIfChanged(QString *error = nullptr);
    bool save(QString *error = nullptr);

    const Account *find(const QString &user) const;
    Account *find(const QString &user);
    // Adds or replaces an account.
    void put(const Account &account);
    bool remove(const QString &user);
    QList<Account> accounts() const { return mAccounts; }

    static QString digest(const QString &secret);
    static bool matches(const QString &digest, const QString &secret);
    // The critical text the transfer engine shows for an account status other than "active".
    static QString statusText(const QString &status);

private:
    QString mStoreDir;
    QList<Account> mAccounts;
    QDateTime mReadStamp;
    qint64 mReadSize = -1;
};
