#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

#include <sys/types.h>

// Which account each profile signed in with: the engine's own record of who may act for which
// account. An entry is made only when the account service accepted the profile's own sign-in
// details for the account (a name in them is not enough), and goes when the profile signs out. It is kept in a root-owned 0600
// file of the engine's machine-wide folder ("ProfileAccountsFilePath"), so it outlives a restart
// and nobody else can change it. Thread-safe.
class ProfileAccounts {
public:
    struct Entry {
        QString account;
        // The user id the profile had when it signed in: a user made again under the same name
        // does not inherit the entry.
        uid_t uid = 0;
    };

    // Reads the record from the configured file (a file that is not the engine's own is ignored).
    ProfileAccounts();

    // Records the profile's account once the account service accepted the profile's own sign-in
    // details for it; the reason when not. An entry the profile already has costs no question.
    // Asks the service over the network: never on the main thread.
    [[nodiscard]] QString signIn(const QString &profile, const QString &account);
    void signOut(const QString &profile);
    // Whether the profile signed in with the account and is still the same user.
    bool owns(const QString &profile, const QString &account) const;
    std::optional<Entry> entryOf(const QString &profile) const;
    // Whether every profile that signed in with the account is still the user `uid` (and one is):
    // what a message acting on the whole account, over every profile, asks of its sender.
    bool isAccountOnlyOf(const QString &account, uid_t uid) const;
    // The profiles signed in with the account that are still the users they were then.
    QStringList profilesOf(const QString &account) const;

    static QString filePath();

private:
    void load();
    bool saveLocked() const;

    mutable std::mutex mLock;
    QMap<QString, Entry> mEntries;
};
