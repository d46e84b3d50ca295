#pragma once

#include "engine/remote/ConsoleConfigurationExchange.h"

#include <QString>
#include <QVariant>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class ConsoleCommandTarget;

// The console's commands as the session web socket delivers them ({"bid", "channeltype",
// "content"}): status and time requests, folder browsing, restores started on the console and
// stops, each answered on the socket as {"bid", "channeltype", "content"} when it has a reply.
// Operations go to the engine's core-operation routing marked as the console's ("isRemoteAction"
// YES, "serverType" 1 for every account type but 0). A restore destination is taken only where
// the profile's user may write.
class ChannelReadWriteOperation {
public:
    explicit ChannelReadWriteOperation(ConsoleCommandTarget &session) : mSession(session), mConfiguration(session) {}

    void handle(const QVariantMap &message);

    // The current data a getter request asks for ("getdefaultbkpset", "getlocalbkpset", "getlog",
    // ...); null for another request or data not to be had.
    QVariant getDataForChannel(const QString &request) const;
    // The plain channel type of a getter request ("defaultbackupset" ...); empty for another.
    static QString getChannelTypeFor(const QString &request);
    // Sends {"bid": "dummy", "channeltype": type, "content"} to the console: the given content, or
    // the type's current data when none is given; nothing without either. A "progress" push goes
    // only while a console page is connected.
    void pushDataForChannel(const QString &type, const QVariant &content = {});
    // A console backup start ({"backupsetname"}): the online set of this profile starts an
    // interactive online backup, its local set a local backup, any other name nothing.
    // `browser` names the console page that asked (traced only).
    void parseProgressChannelData(const QVariantMap &content, const QString &browser = QString());
    // Another computer adopted this one's device: the engine stops the account's work here.
    void parseAdoptdata(const QVariant &content);
    // The console deleted a computer: acted upon only when it names exactly this one.
    void parseDeleteComputerData(const QVariantMap &content);
    // This computer's device identifier for the account, from the engine's own device file.
    static QString getDeviceIDForUser(const QString &account);
    // The request channels ("restore", "info", "log", "treeview"): the reply, or null.
    QVariant parseWebSockData(const QVariantMap &request);
    // The polling flow's console items as the server sends them: XML "item" text whose first
    // element's attributes are the request, its "channel" naming the channel. The configuration
    // channels ("backupset", "settings", "scheduler", "startstop", "archivecleanup"):
    void parseData(const QString &text);
    // The request channels, answered in the same item form (empty for no answer).
    QString parseWebSockText(const QString &text);
    // 0 start, 1 pause, 2 resume, 3 stop.
    void performAction(int action, const QVariantMap &details);

    // Restore commands.
    bool setRestoreDestinationPath(const QString &path);
    // The console chose where restores go: the destination is written and the profile's windowed
    // application shows it ("RestoreChannel").
    void setRestoreLocation(const QString &path);
    QVariant getRemoteDestinationPath() const;
    void startOnlineRestore(const QVariantMap &request, bool local);
    void stopOperationForProgressType(int progressType);
    // The mounted drive of that name becomes the local backup destination; false, with a trace,
    // for a name that is no plain name or no mounted drive.
    bool setLocalBackupDrive(const QString &drive);
    QVariantMap sendSettingForUser() const;
    // The status reply with "lsize", the space used on the local backup drive ("0" when unknown).
    QVariantMap getLBDriveUsage() const;
    // A level of the backup on the local backup drive: the listing's text, or "ERROR".
    QString localRestoreListing(const QVariantMap &request) const;

    // The console's log feed. The short list of the last days' records of the account.
    QVariantList fetchLogsAndSend(int days) const;
    // The log list of the given profiles (the first 500, shared fairly between them); without
    // profiles, of every profile whose session is the account's.
    QVariantList fetchLogsAndSendForUser(const QStringList &profiles) const;
    QVariantList fetchLogsAndSendForUser() const;
    // The folder of the profile's session records ("<session logs>/LOGXML").
    QString recordFolder(const QString &profile) const;
    // A log's first 4,096 characters with CR LF line ends; "\r\n" when there is none.
    QString sendLogDetailsOfFile(const QString &file, const QString &operation) const;
    // Asks the profile's applications to delete the log (a plain name only).
    bool deleteLog(const QString &file, const QString &operation) const;
    // The console's error report ("email", "cno", "tno", "msg") to the feedback script.
    bool sendErrorReport(const QVariantMap &request) const;
    // The settings, schedule and backup-set changes of the console.
    ConsoleConfigurationExchange &configuration() { return mConfiguration; }

private:
    QString restorePathFile() const;
    // "RestorePath" read as a plain file with the profile user's rights; null when there is none.
    QString readRestorePathFile() const;
    void saveRestoreList(const QStringList &lines, bool local, bool snapshot);
    void reply(const QVariantMap &message, const QVariant &content);
    void reply(const QVariantMap &message, const QString &channel, const QVariant &content);
    void send(const QString &bid, const QString &channel, const QVariant &content);
    void groupsChanged(const QString &type, const QVariantMap &content);
    // The ordinary dispatch of one message (a propagated one already filtered).
    void dispatch(const QVariantMap &message);
    // The console announced its ping interval: the account's groups are refreshed when due.
    void refreshGroupsOnTimeout(const QVariant &content);

    // The trace's "browser: %1 User: %2 Profile: %3" tail.
    QString who() const;
    // The values both status replies carry.
    QVariantMap statusReply() const;

    // The reply of a request that came as item text, in that form.
    QString itemReply(const QVariant &answer) const;

    ConsoleCommandTarget &mSession;
    ConsoleConfigurationExchange mConfiguration;
    // Set while a request of the item form is answered: replies are built in that form.
    bool mItemReplies = false;

};
