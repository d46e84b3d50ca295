#pragma once

#include "remote/ConsoleConfigurationExchange.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

class ConsoleCommandTarget;

// The console's commands as the session web socket delivers them ({"bid", "channeltype",
// "content"}): status and time requests, folder browsing, restores started on the console and
// stops, each answered on the socket as {"bid", "channeltype", "content"} when it has a reply.
// Operations go to the engine's core-operation routing marked as the console's ("isRemoteAction"
// YES, "serverType" 1 for every account type but 0). A restore destination is taken only where
// the profile's user may write.
class ConsoleCommandDispatch {
public:
    explicit ConsoleCommandDispatch(ConsoleCommandTarget &session) : mSession(session), mConfiguration(session) {}

    void handle(const QVariantMap &message);
    // The request channels ("restore", "info", "log", "treeview"): the reply, or null.
    QVariant parseWebSockData(const QVariantMap &request);
    // 0 start, 1 pause, 2 resume, 3 stop.
    void performAction(int action, const QVariantMap &details);

    // Restore commands.
    bool setRestoreDestinationPath(const QString &path);
    QVariant getRemoteDestinationPath() const;
    void startOnlineRestore(const QVariantMap &request, bool local);
    void stopOperationForProgressType(int progressType);
    // The mounted drive of that name becomes the local backup destination; false, with a trace,
    // for a name that is no plain name or no mounted drive.
    bool setLocalBackupDrive(const QString &drive);
    QVariantMap sendSettingForUser() const;
    // The settings, schedule and backup-set changes of the console.
    ConsoleConfigurationExchange &configuration() { return mConfiguration; }

private:
    QString restorePathFile() const;
    void saveRestoreList(const QStringList &lines, bool local, bool snapshot);
    void reply(const QVariantMap &message, const QVariant &content);

    ConsoleCommandTarget &mSession;
    ConsoleConfigurationExchange mConfiguration;

};
