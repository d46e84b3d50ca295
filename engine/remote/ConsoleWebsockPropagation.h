#pragma once

#include <QString>
#include <QVariantMap>

// A parent account's policy on the web socket: the tables "settings", "scheduler", "backupset"
// and "config" of a propagation message, each value a JSON text {"value", "time"}. A value is
// applied only when its time stamp is newer than the recorded one for the key (the web socket's
// time-stamp store). On the first sight of an account on a profile the time stamps are recorded
// and only locks and the notification switch apply; a clean installation takes no software update.
class ConsoleWebsockPropagation {
public:
    ConsoleWebsockPropagation(QString profile, QString account);

    // The message's "content" (or the message itself when it holds the tables).
    void apply(const QVariantMap &message, bool isSubAccount) const;

    void applySettings(const QVariantList &table, bool skip) const;
    void applyScheduler(const QVariantList &table, bool skip) const;
    void applyBackupSets(const QVariantList &table, bool skip) const;
    void applyConfig(const QVariantList &table, bool skip, bool cleanInstall) const;

    // This computer's identity in a software update's "machines" list.
    static QString machineIdentity();
    // Starts the update when it is meant for this computer: a merged element with "machines"
    // naming it, or "install" for every computer.
    static bool processMachineInfoForInstall(const QVariantMap &changes, const QString &profile = {});

private:
    void tellApplication(const QString &channelType) const;

    QString mProfile, mAccount;
};
