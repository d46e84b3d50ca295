#pragma once

#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

#include <sys/types.h>

// Which account each profile signed in with: the engine's own record of who may act for which
// account. An entry is made only when a profile's sign-in names an account that the profile's own
// sign-in details name too, and goes when the profile signs out. It is kept in a root-owned 0600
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

    // Records the profile's account when the profile's sign-in details name it; the reason when not.
    [[nodiscard]] QString signIn(const QString &profile, const QString &account);
    void signOut(const QString &profile);
    // Whether the profile signed in with the account and is still the same user.
    bool owns(const QString &profile, const QString &account) const;
    std::optional<Entry> entryOf(const QString &profile) const;

    static QString filePath();

private:
    void load();
    bool saveLocked() const;

    mutable std::mutex mLock;
    QMap<QString, Entry> mEntries;
};
