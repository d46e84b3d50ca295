#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Continuous backup of the console profile, as the engine shell drives it.
class QuarvelVornCDPBackupController {
public:
    virtual ~QuarvelVornCDPBackupController() = default;
    // "CDPTimer": re-reads the pair's continuous-backup settings and starts, restarts or stops.
    virtual void receivedCDPUpdateMessageWithDetails(const QVariantMap &details) = 0;
    // At start and after a sign-in: the pair to protect; an empty or rsync-type account arms nothing.
    virtual void initializeCDPControllerForUser(const QString &, const QString &) {}
    // {"UserName", "Profile"}: the sign-in's delayed call of the above.
    virtual void timerCallForInitilazeCDP(const QVariantMap &) {}
    // The backup set or the exclusion settings may have changed.
    virtual void changeBackupSetArray() {}
    virtual void excludeChanged() {}
    // Sign-out, a stop of the account's operations or a stop request.
    virtual void stopCDPController() {}
    // The engine is about to exit: changes not yet backed up are kept for the next start.
    virtual void keepPendingChangesForNextStart() {}
    virtual bool isCDPRunning() const { return false; }
    // Starts a continuous backup of the paths through the engine shell; with none, a dedup account
    // backs up the rows its merges marked.
    virtual void startCDPBackup(const QStringList &paths) { Q_UNUSED(paths); }
    // The account watched; empty when none.
    virtual QString watchedUserName() const { return {}; }
    virtual QString watchedProfileName() const { return {}; }
    // The backup set the watch was last built from; empty before the first build.
    virtual QStringList backupSetArray() const { return {}; }
};
