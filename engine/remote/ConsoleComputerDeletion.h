#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <optional>

class RemoteEngineServices;

// The account lost this computer (the console deleted it): its work on the profile stops, and only
// once that is confirmed are its sign-in and selection files removed; the profile's session ends,
// the deletion is recorded for the applications, and they are told to sign out. Files in the
// profile's home are changed with that user's rights.
class ConsoleComputerDeletion {
public:
    ConsoleComputerDeletion() = delete;

    // The console's delete command (or the store's deleted mark) for the account on the profile;
    // `data` is the command's content. Blocks while the account's operations stop (at most the
    // given number of 1-s waits).
    static void deleteForProfile(const QString &account, const QString &profile, const QVariantMap &data,
                                 RemoteEngineServices &services);
    // The account lost this computer on every profile that uses it (the "MachineDelete" message, or an
    // operation told the device was deleted): the sessions serving it end, and on each profile its
    // work stops and, once it did, its files go and the deletion is recorded; with `sendLogout` the
    // applications are told to sign out. With `onlyProfiles` (a peer's message) nothing is done on
    // any other profile: another user's sign-in files that merely name the account stay.
    static void removeAllSettingFilesForUser(const QString &account, bool sendLogout, RemoteEngineServices &services,
                                             const std::optional<QStringList> &onlyProfiles = std::nullopt);
    // Ends and unregisters every session serving the account (on the given profiles only, when
    // given); their profiles.
    static QStringList endSessionsForUser(const QString &account,
                                          const std::optional<QStringList> &onlyProfiles = std::nullopt);
    // The same on a pool thread with the installed engine services; false when none is installed.
    static bool removeAllSettingFilesForUserInBackground(const QString &account, bool sendLogout,
                                                         const std::optional<QStringList> &onlyProfiles = std::nullopt);
    // The profiles whose last sign-in names the account, in the order of `services.profiles()`.
    static QStringList getProfileListForUser(const QString &account, RemoteEngineServices &services);

    // Appends the record to the deleted-machine list of its "pname" unless one equal to it but for
    // "loginType" is there.
    static bool saveRemoteManageInfo(const QVariantMap &record);
    // 1 single sign-on, 2 web sign-in with the external provider, 0 otherwise (also without a file).
    static int loginType(const QString &account, const QString &profile);
    // Removes the account's sign-in and selection files on the profile and resets its view state;
    // the lock file too when `withLockFile`.
    static void removeSettingFiles(const QString &account, const QString &profile, bool withLockFile);

private:
    friend class ConsoleComputerDeletionTestAccess;
    // The pause between two looks at the running operations and their number.
    static std::atomic<qint64> &sPauseMs;
    static std::atomic<int> &sWaits;
};
