#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The administrator's locks of one account on one profile: the lock string and lock lists of the
// console and the parent account, the lock file the windowed application and the monitor read
// ("lockDetailsPath", the profile's user's 0600 file), whether a propagated value may be applied,
// the refresh messages to the windowed application, and the administrator's notification switch.
class ConsoleAdminLocks {
public:
    ConsoleAdminLocks(QString profile, QString account);

    // One character per position, its integer value (a non-digit counts 0) for every mapped
    // position 0-33.
    static QVariantMap lockState(const QString &lockString);
    // Comma-separated positions, each mapped one set to `lock`.
    static QVariantMap lockSettings(const QString &positions, bool lock);
    // The tab a lock key belongs to: "sch", "bck", "exc", "periodic_Cleanup" or "set".
    static QString tabOfKey(const QString &key);
    // Whether the locks let a propagated value of `key` through (`backupSet` "LocalBackupSet",
    // another set name, or empty for a setting). No lock file accepts everything.
    static bool accepts(const std::optional<QVariantMap> &locks, const QString &key, const QString &backupSet);

    QString path() const { return mPath; }
    // The stored locks; nothing when the file is missing or unreadable.
    std::optional<QVariantMap> read() const;
    bool write(const QVariantMap &locks) const;
    // Merges `locks` into the stored ones (a new file when missing).
    bool merge(const QVariantMap &locks) const;
    bool accepts(const QString &key, const QString &backupSet = {}) const { return accepts(read(), key, backupSet); }

    // One "UpdateLockDetails" message per key to the account's windowed application.
    void tellApplicationPerKey(const QVariantMap &locks) const;
    // One "UpdateLockDetails" message with "AllTabs".
    void tellApplicationAllTabs() const;

    // "adminNotificationEnableState" in the account's cut-off file: the integer of `value`.
    bool storeNotificationSwitch(const QVariant &value) const;

private:
    void tell(const QString &tab) const;
    bool asUser(const std::function<bool()> &work) const;

    QString mProfile, mAccount, mPath, mNotificationPath;
};
