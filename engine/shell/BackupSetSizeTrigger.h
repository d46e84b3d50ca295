#pragma once

#include "shell/BackupSetSizeCalculator.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The trigger of the background size calculations of the console user's online and local backup
// sets, run by the engine's 5-s stop-transfer tick through flag files: empty (nothing to do), an
// account name (asked for) or the name followed by ".progress" (running). A request starts a
// calculation of the items whose size is "--" (every item while the application asks for all), at
// least 5 s after the previous start; an emptied flag stops a running one. At start-up a flag left
// running by an interrupted engine becomes a request again.
class BackupSetSizeTrigger {
public:
    struct Services {
        std::function<QString()> consoleUser;
        // The account the profile signed in with last; empty for none.
        std::function<QString(const QString &profile)> accountOfProfile;
        // Whether the account's online sizes are those of its network-drive set
        // ("NetworkDriveSize.plist" beside the size file); none: never.
        std::function<bool(const QString &account)> sizesOfNetworkDrive;
        std::function<QDateTime()> clock;
    };

    explicit BackupSetSizeTrigger(Services services);

    // The engine's trigger, for the application's messages; none before start-up made it.
    static std::shared_ptr<BackupSetSizeTrigger> installed();
    static void setInstalled(const std::shared_ptr<BackupSetSizeTrigger> &trigger);

    void checkForStopTransfer();
    void backupSetDidChange() { step(false); }
    void localBackupSetDidChange() { step(true); }
    void unscheduleSizeCalculation(bool local);
    void reStartSizeCalacualtion(bool local);
    void setShouldCalculateSizeForUIDisplay(bool local, bool all);

    BackupSetSizeCalculator &calculator(bool local) { return local ? mLocal : mOnline; }
    // The flag file of the console user's set; empty when nobody is signed in at the console.
    QString flagFile(bool local) const;
    // Up to 3 attempts a second apart.
    static bool writeFlag(const QString &path, const QString &text);

private:
    struct Set;
    void step(bool local);
    QString readFlag(const QString &path) const;
    QDateTime now() const;

    Services mServices;
    BackupSetSizeCalculator mOnline{&BackupSetSizeTrigger::writeFlag};
    BackupSetSizeCalculator mLocal{&BackupSetSizeTrigger::writeFlag};
    std::atomic<bool> mAllOnline{false};
    std::atomic<bool> mAllLocal{false};
    std::optional<QDateTime> mPreviousOnline;
    std::optional<QDateTime> mPreviousLocal;
};
