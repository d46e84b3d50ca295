#include "engine/remote/ChannelReadWriteOperation.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/DeviceInfoFiles.h"
#include "engine/foundation/ProfileComputerState.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/MountTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/UserFileIdentity.h"
#include "engine/remote/ConsoleBackupSetReport.h"
#include "engine/remote/ConsoleCommandTarget.h"
#include "engine/remote/ConsoleComputerName.h"
#include "engine/remote/ConsoleErrorReport.h"
#include "engine/remote/ConsoleItemLine.h"
#include "engine/remote/ConsoleLocalSettings.h"
#include "engine/remote/ConsoleLogFeed.h"
#include "engine/remote/ConsoleMachineControl.h"
#include "engine/remote/ConsolePropagatedMessage.h"
#include "engine/remote/ConsoleRegistration.h"
#include "engine/remote/ConsoleScheduleItems.h"
#include "engine/remote/ConsoleTreeView.h"
#include "engine/remote/ConsoleUserGroups.h"
#include "engine/remote/LastSignInFile.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/runner/GetPID.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/utility/urlEncode.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QtNumeric>

#include <unistd.h>

namespace {

// Numbers of the engine's file table.
constexpr int kRestoreSetSizePath = EngineCatalogueFile::RestoreSetSizePath;
constexpr int kRestoresetPath = EngineCatalogueFile::RestoresetPath;
constexpr int kLocalRestoresetPath = EngineCatalogueFile::LocalRestoresetPath;
constexpr int kLocalRestoreSetSizePath = EngineCatalogueFile::LocalRestoreSetSizePath;
constexpr int kRestoresetPathSnapShot = EngineCatalogueFile::RestoresetPathSnapShot;
constexpr int kUserFolder = EngineCatalogueFile::UserFolder;
constexpr int kRestoresetSizePathSnapShot = EngineCatalogueFile::RestoresetSizePathSnapShot;
constexpr int kDestinationDrivePath = EngineCatalogueFile::DestinationDrivePath;
constexpr int kMultiplePCStateFilePath = EngineCatalogueFile::MultiplePCStateFilePath;
constexpr int kDestinationDrivePermissionCheck = EngineCatalogueFile::DestinationDrivePermissionCheck;
constexpr int kSessionLogsNewFolderPath = EngineCatalogueFile::SessionLogsNewFolderPath;
constexpr int kLocalDriveUsedSpace = EngineCatalogueFile::LocalDriveUsedSpace;

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

QString fileFor(const ConsoleCommandTarget &session, int number)
{
    engine::EngineSupportFileManager files;
    files.setUserName(session.userName());
    files.setQuarvelUserName(session.userName());
    files.setProfileName(session.profileName());
    return files.pathForApplicationFile(number);
}

// A text file of the profile's, in a folder its user can write: read as a plain file with the
// user's rights, so a link there never shows the console what only root could read.
QString readProfileText(const ConsoleCommandTarget &session, int number)
{
    QByteArray bytes;
    if (!readPlainFileWithProfileUserRights(session.profileName(), fileFor(session, number), &bytes))
        return {};
    return QString::fromUtf8(bytes).trimmed();
}

QString snapshotSizeFile(const ConsoleCommandTarget &session)
{
    return fileFor(session, kRestoresetSizePathSnapShot);
}

} // namespace

void ChannelReadWriteOperation::handle(const QVariantMap &received)
{
    // Propagated policy is filtered (addressing, time stamps, locks) before the ordinary dispatch.
    QVariantMap message = received;
    if (ConsolePropagatedMessage::isPropagated(received)) {
        const QSet<QString> groups = mSession.groupNames();
        const auto kept = ConsolePropagatedMessage(mSession.profileName(), mSession.userName(),
                                                   QStringList(groups.cbegin(), groups.cend()))
                              .parse(received);
        if (!kept)
            return;
        dispatch(*kept);
        // The console sees what the profile holds now, after the propagated change.
        static const QMap<QString, QString> kinds{{QStringLiteral("settings"), QStringLiteral("Settings")},
                                                  {QStringLiteral("scheduler"), QStringLiteral("Scheduler")},
                                                  {QStringLiteral("defaultbackupset"), QStringLiteral("OnlineBackupSet")},
                                                  {QStringLiteral("localbackupset"), QStringLiteral("LocalBackupSet")},
                                                  {QStringLiteral("archivecleanup"), QStringLiteral("archivecleanup")}};
        const QString kind = kinds.value(kept->value(QStringLiteral("channeltype")).toString());
        if (!kind.isEmpty())
            mSession.pushDataToDBForChannelType(kind);
        return;
    }
    dispatch(message);
}

void ChannelReadWriteOperation::dispatch(const QVariantMap &message)
{
    const QString type = message.value(QStringLiteral("channeltype")).toString();
    const QVariantMap content = message.value(QStringLiteral("content")).toMap();
    // The console's text itself stays out of the trace: its size tells what arrived.
    const QVariant raw = message.value(QStringLiteral("content"));
    const qsizetype received = raw.typeId() == QMetaType::QVariantMap || raw.typeId() == QMetaType::QVariantList
                                   ? QJsonDocument::fromVariant(raw).toJson(QJsonDocument::Compact).size()
                                   : raw.toString().toUtf8().size();
    remoteTrace(QStringLiteral("Websock %1 channel:  string received: %2 characters User: %3 Profile: %4")
                    .arg(type)
                    .arg(received)
                    .arg(mSession.userName(), mSession.profileName()));
    if (type == QLatin1String("info") || type == QLatin1String("log") || type == QLatin1String("treeview")) {
        QVariantMap request = content;
        if (request.isEmpty())
            return;
        request.insert(QStringLiteral("channel"), type);
        const QVariant answer = parseWebSockData(request);
        if (!answer.isNull())
            reply(message, answer);
        if (type == QLatin1String("info") && content.value(QStringLiteral("firstcall")).toInt() == 1)
            pushDataForChannel(QStringLiteral("defaultbackupset"));
    } else if (type == QLatin1String("timeout")) {
        refreshGroupsOnTimeout(message.value(QStringLiteral("content")));
    } else if (type == QLatin1String("restore") || type == QLatin1String("localrestore")) {
        startOnlineRestore(content, type == QLatin1String("localrestore"));
    } else if (type == QLatin1String("getpath")) {
        reply(message, getRemoteDestinationPath());
    } else if (type == QLatin1String("setpath")) {
        setRestoreLocation(content.value(QStringLiteral("path")).toString());
    } else if (type == QLatin1String("restorestop")) {
        stopOperationForProgressType(content.value(QStringLiteral("prgtype")).toInt());
    } else if (type == QLatin1String("startstop")) {
        ConsoleMachineControl(mSession).startStopChannel(message.value(QStringLiteral("content")));
    } else if (type == QLatin1String("backupset")) {
        const QString name = content.value(QStringLiteral("name")).toString();
        if (ConsoleConfigurationExchange::shouldAcceptDataForLockForOptype(name.section(QLatin1Char('_'), 0, 0)))
            mConfiguration.backupsetParseData(name);
    } else if (type == QLatin1String("settings")) {
        mConfiguration.settingsParseData(content);
    } else if (type == QLatin1String("scheduler")) {
        mConfiguration.schedulerParseData(message.value(QStringLiteral("content")));
    } else if (type == QLatin1String("archivecleanup")) {
        mConfiguration.archiveCleanup(content);
    } else if (type == QLatin1String("setdrive")) {
        setLocalBackupDrive(content.value(QStringLiteral("drive")).toString());
    } else if (type == QLatin1String("errorreport")) {
        // Answered by what happened, so the console never shows a report as sent that was not.
        reply(message, type, sendErrorReport(content) ? QStringLiteral("success") : QStringLiteral("failure"));
    } else if (type == QLatin1String("progress") || type == QLatin1String("backup")) {
        parseProgressChannelData(content, message.value(QStringLiteral("bid")).toString());
    } else if (!getChannelTypeFor(type).isEmpty()) {
        const QVariant data = getDataForChannel(type);
        if (!data.isNull())
            reply(message, getChannelTypeFor(type), data);
    } else if (type == QLatin1String("logdelete")) {
        const bool deleted = deleteLog(content.value(QStringLiteral("filename")).toString(),
                                       content.value(QStringLiteral("operation")).toString());
        reply(message, type, deleted ? QStringLiteral("success") : QStringLiteral("failure"));
    } else if (type == QLatin1String("logdetail")) {
        reply(message, type,
              sendLogDetailsOfFile(content.value(QStringLiteral("filename")).toString(),
                                   content.value(QStringLiteral("operation")).toString()));
    } else if (type == QLatin1String("bkplocsize")) {
        QString used;
        runWithProfileUserRights(mSession.profileName(), [&] {
            used = readText(fileFor(mSession, kLocalDriveUsedSpace));
            return true;
        });
        reply(message, type, used.isEmpty() ? QStringLiteral("0") : used);
    } else if (type == QLatin1String("adopt") || type == QLatin1String("adoption")) {
        parseAdoptdata(message.value(QStringLiteral("content")));
    } else if (type == QLatin1String("deletecomputer")) {
        parseDeleteComputerData(content);
    } else if (type == QLatin1String("update_groups") || type == QLatin1String("rename_group") ||
               type == QLatin1String("delete_group")) {
        groupsChanged(type, content);
    } else if (type == QLatin1String("defaultbackupset") || type == QLatin1String("localbackupset")) {
        mConfiguration.parseBackupSetData(message.value(QStringLiteral("content")), type);
    }
}

void ChannelReadWriteOperation::refreshGroupsOnTimeout(const QVariant &content)
{
    // The ping interval itself is the socket's business.
    if (content.isNull() || content.toString().isEmpty())
        return;
    const QString profile = mSession.profileName();
    const QString account = mSession.userName();
    const auto services = RemoteEngineServices::installed();
    // Groups exist for sub-accounts and business plans only.
    if (!services || !services->validateUser(LastSignInFile::read(profile)))
        return;
    const QString callInfo = ConsoleBackupSetReport::profilePath(QStringLiteral("UserGroupCallInfo"), profile, account);
    if (callInfo.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    if (!ConsoleUserGroups::isDue(callInfo, profile, now))
        return;
    const auto groups = ConsoleUserGroups::fetch(account, mSession.password(), profile);
    if (!groups)
        return;
    ConsoleUserGroups::recordCall(callInfo, profile, now);
    mSession.setGroupNames(*groups);
    remoteTrace(QStringLiteral("User groups fetched: %1 for User: %2 Profile: %3")
                    .arg(QStringList(groups->cbegin(), groups->cend()).join(QLatin1Char(',')), account, profile));
}

QString ChannelReadWriteOperation::getChannelTypeFor(const QString &request)
{
    static const QMap<QString, QString> types{{QStringLiteral("getdefaultbkpset"), QStringLiteral("defaultbackupset")},
                                              {QStringLiteral("getlocalbkpset"), QStringLiteral("localbackupset")},
                                              {QStringLiteral("getscheduler"), QStringLiteral("scheduler")},
                                              {QStringLiteral("getsettings"), QStringLiteral("settings")},
                                              {QStringLiteral("getlog"), QStringLiteral("log")},
                                              {QStringLiteral("getarchivecleanup"), QStringLiteral("archivecleanup")}};
    return types.value(request);
}

QVariant ChannelReadWriteOperation::getDataForChannel(const QString &request) const
{
    if (request == QLatin1String("getdefaultbkpset") || request == QLatin1String("getlocalbkpset"))
        return ConsoleBackupSetReport::sizeDetails(request == QLatin1String("getdefaultbkpset") ? QStringLiteral("OnlineBackupSet")
                                                                                               : QStringLiteral("LocalBackupSet"),
                                                   mSession.profileName(), mSession.userName(), true);
    if (request == QLatin1String("getlog"))
        return fetchLogsAndSendForUser(QStringList{mSession.profileName()});
    if (request == QLatin1String("getscheduler"))
        return ConsoleScheduleItems(mSession.profileName(), mSession.userName()).build(QStringLiteral("online"), false);
    if (request == QLatin1String("getsettings"))
        return ConsoleLocalSettings::forSession(mSession.profileName(), mSession.userName())
            .settingsItem(mSession.shouldFollowPollingFlow());
    if (request == QLatin1String("getarchivecleanup"))
        return ConsoleLocalSettings::forSession(mSession.profileName(), mSession.userName())
            .cleanupItem(mSession.shouldFollowPollingFlow());
    return {};
}

void ChannelReadWriteOperation::pushDataForChannel(const QString &type, const QVariant &content)
{
    if (type == QLatin1String("progress") && mSession.connectedBrowsersCount() < 1) {
        remoteTrace(QStringLiteral("Push progress failed as connected browsers not found"));
        return;
    }
    static const QMap<QString, QString> getters{{QStringLiteral("defaultbackupset"), QStringLiteral("getdefaultbkpset")},
                                                {QStringLiteral("localbackupset"), QStringLiteral("getlocalbkpset")},
                                                {QStringLiteral("settings"), QStringLiteral("getsettings")},
                                                {QStringLiteral("scheduler"), QStringLiteral("getscheduler")},
                                                {QStringLiteral("log"), QStringLiteral("getlog")},
                                                {QStringLiteral("archivecleanup"), QStringLiteral("getarchivecleanup")}};
    const QVariant data = getters.contains(type) ? getDataForChannel(getters.value(type)) : QVariant();
    if (content.isNull() && data.isNull())
        return;
    send(QStringLiteral("dummy"), type, content.isNull() ? data : content);
}

void ChannelReadWriteOperation::parseProgressChannelData(const QVariantMap &content, const QString &browser)
{
    const QString set = content.value(QStringLiteral("backupsetname")).toString();
    const QString profile = mSession.profileName();
    const QString who = QStringLiteral("browser: %1 User: %2 Profile: %3 ").arg(browser, mSession.userName(), profile);
    if (set == QStringLiteral("Default BackupSet_") + profile) {
        remoteTrace(QStringLiteral("Progress channel. Online Backup Start. \t\t\t") + who);
        remoteTrace(QStringLiteral("Online Backup Started/  \t\t\t") + who);
        performAction(0, {{QStringLiteral("operationType"), 0},
                          {QStringLiteral("operationStartType"), 0},
                          {QStringLiteral("operationDetailedType"), 0}});
    } else if (set == QStringLiteral("LocalBackupSet_") + profile) {
        remoteTrace(QStringLiteral("Progress channel. Local Backup Start. \t\t\t") + who);
        remoteTrace(QStringLiteral("Local Backup Started/  \t\t\t") + who);
        performAction(0, {{QStringLiteral("operationType"), 1},
                          {QStringLiteral("operationStartType"), 0},
                          {QStringLiteral("operationDetailedType"), 8}});
    }
}

QString ChannelReadWriteOperation::getDeviceIDForUser(const QString &account)
{
    return DeviceInfoFiles::deviceIdForAccount(account);
}

void ChannelReadWriteOperation::parseAdoptdata(const QVariant &content)
{
    if (content.isNull())
        return;
    remoteTrace(QStringLiteral("Found device Info list  \t\t\tdevice Info: %1 ")
                    .arg(QString::fromUtf8(QJsonDocument::fromVariant(content).toJson(QJsonDocument::Compact))));
    const QVariantMap device = content.typeId() == QMetaType::QVariantList ? content.toList().value(0).toMap() : content.toMap();
    const QString mine = getDeviceIDForUser(mSession.userName());
    remoteTrace(QStringLiteral("Current Machine device ID is :%1 ").arg(mine));
    const QString adopted = device.value(QStringLiteral("did")).toString();
    if (mine.isEmpty() || adopted != mine)
        return;
    remoteTrace(QStringLiteral("Found deviceID:%1 matches current deviceId :%2").arg(adopted, mine));
    if (const auto services = RemoteEngineServices::installed())
        services->stopAllOperationOnMachineAdopt(mSession.userName(), adopted);
}

void ChannelReadWriteOperation::parseDeleteComputerData(const QVariantMap &content)
{
    if (content.isEmpty())
        return;
    remoteTrace(QStringLiteral("Delete computer request recieved :%1")
                    .arg(QString::fromUtf8(QJsonDocument::fromVariant(content).toJson(QJsonDocument::Compact))));
    remoteTrace(QStringLiteral("Current computer user:%1 profile:%2 mid:%3 hname:%4 ")
                    .arg(mSession.userName(), mSession.profileName(), mSession.macID(), mSession.machineName()));
    if (content.value(QStringLiteral("cname")).toString() != mSession.userName() ||
        content.value(QStringLiteral("pname")).toString() != mSession.profileName() ||
        content.value(QStringLiteral("mid")).toString() != mSession.macID() ||
        content.value(QStringLiteral("hname")).toString() != mSession.machineName())
        return;
    RemoteLoginToken::clearFetchTimes();
    if (const auto services = RemoteEngineServices::installed())
        services->stopAllOperationOnMachineDelete(content.value(QStringLiteral("cname")).toString(),
                                                  content.value(QStringLiteral("pname")).toString(), content);
}

void ChannelReadWriteOperation::groupsChanged(const QString &type, const QVariantMap &content)
{
    QSet<QString> groups = mSession.groupNames();
    const auto split = [](const QString &text) {
        QSet<QString> names;
        for (const QString &name : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
            names.insert(name.trimmed());
        return names;
    };
    if (type == QLatin1String("update_groups")) {
        if (!split(content.value(QStringLiteral("users")).toString()).contains(mSession.userName()))
            return;
        groups = split(content.value(QStringLiteral("newGroups")).toString());
    } else if (type == QLatin1String("rename_group")) {
        if (!groups.remove(content.value(QStringLiteral("groupname")).toString()))
            return;
        groups.insert(content.value(QStringLiteral("groupnewname")).toString());
    } else {
        groups.remove(content.value(QStringLiteral("deleted_group")).toString());
    }
    mSession.setGroupNames(groups);
}

QVariant ChannelReadWriteOperation::parseWebSockData(const QVariantMap &request)
{
    const QString channel = request.value(QStringLiteral("channel")).toString();
    const QString cmd = request.value(QStringLiteral("cmd")).toString();
    const ConsoleTreeView::Context view{mSession.profileName(), mSession.userName(), mItemReplies,
                                        mSession.connectedBrowsersCount()};
    if (channel == QLatin1String("restore")) {
        if (cmd == QLatin1String("getpath"))
            return getRemoteDestinationPath();
        if (cmd == QLatin1String("setpath"))
            setRestoreLocation(request.value(QStringLiteral("path")).toString());
        else if (cmd == QLatin1String("restore") || cmd == QLatin1String("lrestore"))
            startOnlineRestore(request, cmd == QLatin1String("lrestore"));
        else if (cmd == QLatin1String("stop"))
            stopOperationForProgressType(request.value(QStringLiteral("prgtype")).toInt());
        return {};
    }
    if (channel == QLatin1String("info") || channel == QLatin1String("log")) {
        if (request.contains(QStringLiteral("setting")))
            return sendSettingForUser();
        if (cmd == QLatin1String("getsystime"))
            return QLocale(QLocale::English).toString(QDateTime::currentDateTime(), QStringLiteral("MMM dd, yyyy hh:mm:ss AP"));
        if (cmd == QLatin1String("getlsize"))
            return getLBDriveUsage();
        if (cmd == QLatin1String("senderr")) {
            sendErrorReport(request);
            return {};
        }
        if (cmd == QLatin1String("setdrive")) {
            setLocalBackupDrive(request.value(QStringLiteral("drive")).toString());
            return {};
        }
        if (cmd == QLatin1String("logdelete")) {
            deleteLog(request.value(QStringLiteral("filename")).toString(), request.value(QStringLiteral("optype")).toString());
            return QVariantMap{{QStringLiteral("cmd"), QStringLiteral("ok")}};
        }
        if (!cmd.isEmpty())
            return {};
        if (request.contains(QStringLiteral("filename")))
            return sendLogDetailsOfFile(request.value(QStringLiteral("filename")).toString(),
                                        request.value(QStringLiteral("operation")).toString());
        if (request.contains(QStringLiteral("noofdays")))
            return fetchLogsAndSend(request.value(QStringLiteral("noofdays")).toInt());
        return {};
    }
    if (channel == QLatin1String("treeview")) {
        if (request.contains(QStringLiteral("type")))
            return request.value(QStringLiteral("type")).toString() == QLatin1String("restore") ? QVariant(localRestoreListing(request))
                                                                                                : QVariant();
        if (request.value(QStringLiteral("name")).toString() == QLatin1String("lroot"))
            return ConsoleTreeView::volumeList(view);
        return ConsoleTreeView::treeViewRequested(view, request);
    }
    return {};
}

void ChannelReadWriteOperation::parseData(const QString &text)
{
    if (text.isEmpty())
        return;
    // The console's text stays out of the trace: its size tells what arrived.
    remoteTrace(QStringLiteral("Request channel:  string received: %1 characters User: %2 Profile: %3")
                    .arg(text.size())
                    .arg(mSession.userName(), mSession.profileName()));
    QString refused;
    const std::optional<QVariantMap> found = ConsoleItemLine::firstAttributed(text, &refused);
    if (!found) {
        if (!refused.isEmpty())
            remoteTrace(QStringLiteral("Request channel: request not read (%1) User: %2 Profile: %3")
                            .arg(refused, mSession.userName(), mSession.profileName()));
        return;
    }
    QVariantMap request = *found;
    const QString channel = request.value(QStringLiteral("channel")).toString();
    if (channel == QLatin1String("backupset")) {
        const QString name = request.value(QStringLiteral("name")).toString();
        if (ConsoleConfigurationExchange::shouldAcceptDataForLockForOptype(name.section(QLatin1Char('_'), 0, 0)))
            mConfiguration.backupsetParseData(name);
    } else if (channel == QLatin1String("settings")) {
        // Exclusion lists are taken from the text as sent: an XML reader would turn their CR LF
        // line breaks into blanks.
        if (request.contains(QStringLiteral("lst_partexclude")))
            request.insert(QStringLiteral("lst_partexclude"),
                           ConsoleItemLine::rawAttribute(text, QStringLiteral("lst_partexclude")).value_or(QString()));
        if (request.contains(QStringLiteral("lst_fullexclude"))) {
            remoteTrace(QStringLiteral("Settings channel. getContentFullExclude. \t\t\t%1").arg(who()));
            request.insert(QStringLiteral("lst_fullexclude"),
                           ConsoleItemLine::rawAttribute(text, QStringLiteral("lst_fullexclude")).value_or(QString()));
        }
        mConfiguration.settingsParseData(request);
    } else if (channel == QLatin1String("scheduler")) {
        mConfiguration.schedulerParseData(QVariantList{request});
    } else if (channel == QLatin1String("startstop")) {
        if (request.value(QStringLiteral("typeofinstall")).toString() == QLatin1String("SoftwareUpdate"))
            ConsoleMachineControl(mSession).processMachineInfoForInstall(request);
        else
            ConsoleMachineControl(mSession).startStopParseData(text);
    } else if (channel == QLatin1String("archivecleanup")) {
        mConfiguration.archiveCleanup(request);
    }
}

QString ChannelReadWriteOperation::parseWebSockText(const QString &received)
{
    remoteTrace(QStringLiteral("Websock channel: string received: %1 characters User: %2 Profile: %3")
                    .arg(received.size())
                    .arg(mSession.userName(), mSession.profileName()));
    if (received.isEmpty())
        return {};
    QString text = received;
    // A folder name of the tree view arrives unescaped: its ampersands and quotation marks are
    // escaped before the text is read, from just after name=" to just before "/>.
    const qsizetype name = text.indexOf(QLatin1String("name"));
    const qsizetype channel = text.indexOf(QLatin1String("channel=\"treeview\""));
    // Only a name that is the element's last attribute can be told from the rest this way.
    if (channel >= 0 && channel < name && !text.contains(QLatin1String("type="))) {
        const QString trimmed = text.trimmed();
        const qsizetype from = name + 6;
        const qsizetype to = trimmed.size() - 3;
        if (from <= to && trimmed.endsWith(QLatin1String("\"/>")))
            text = trimmed.left(from) + ConsoleTreeView::xmlEscapeCharacters(trimmed.mid(from, to - from)) + trimmed.mid(to);
    }
    QString refused;
    std::optional<QVariantMap> request = ConsoleItemLine::firstAttributed(text, &refused);
    if (!request) {
        if (!refused.isEmpty())
            remoteTrace(QStringLiteral("Websock channel: request not read (%1) User: %2 Profile: %3")
                            .arg(refused, mSession.userName(), mSession.profileName()));
        return {};
    }
    // A restore list is one path a line: taken from the text as sent, since an XML reader turns
    // the CR LF line breaks of an attribute into blanks and the list into one bogus path.
    const QString cmd = request->value(QStringLiteral("cmd")).toString();
    if (request->value(QStringLiteral("channel")).toString() == QLatin1String("restore") &&
        (cmd == QLatin1String("restore") || cmd == QLatin1String("lrestore")))
        request->insert(QStringLiteral("content"),
                        ConsoleItemLine::rawAttribute(text, QStringLiteral("content")).value_or(QString()));
    mItemReplies = true;
    const QVariant answer = parseWebSockData(*request);
    mItemReplies = false;
    return itemReply(answer);
}

QString ChannelReadWriteOperation::itemReply(const QVariant &answer) const
{
    if (answer.isNull())
        return {};
    if (answer.typeId() == QMetaType::QVariantList) {
        QString lines;
        for (const QVariant &entry : answer.toList())
            lines += ConsoleLogFeed::itemLine(entry.toMap());
        // No log in the period is one empty line, so the console shows an empty list.
        return lines.isEmpty() ? QStringLiteral("\r\n") : lines;
    }
    if (answer.typeId() != QMetaType::QVariantMap)
        return answer.toString();
    // The status values first, in the order the console reads them; the web socket's client
    // type is no attribute of the item form.
    static const QStringList order{QStringLiteral("cmd"),   QStringLiteral("path"),  QStringLiteral("ip"),
                                   QStringLiteral("version"), QStringLiteral("bkploc"), QStringLiteral("drive"),
                                   QStringLiteral("nxtsch"), QStringLiteral("lsize")};
    QVariantMap values = answer.toMap();
    values.remove(QStringLiteral("clienttype"));
    QString item = QStringLiteral("<item");
    const auto add = [&](const QString &key) {
        item += QStringLiteral(" %1=\"%2\"").arg(key, ConsoleTreeView::xmlEscapeCharacters(values.take(key).toString()));
    };
    for (const QString &key : order)
        if (values.contains(key))
            add(key);
    for (const QString &key : values.keys())
        add(key);
    return item + QStringLiteral("/>");
}

void ChannelReadWriteOperation::reply(const QVariantMap &message, const QVariant &content)
{
    reply(message, message.value(QStringLiteral("channeltype")).toString(), content);
}

void ChannelReadWriteOperation::reply(const QVariantMap &message, const QString &channel, const QVariant &content)
{
    send(message.value(QStringLiteral("bid")).toString(), channel, content);
}

void ChannelReadWriteOperation::send(const QString &bid, const QString &channel, const QVariant &content)
{
    QJsonObject object{{QStringLiteral("bid"), bid},
                       {QStringLiteral("channeltype"), channel},
                       {QStringLiteral("content"), QJsonValue::fromVariant(content)}};
    mSession.sendStringThroughWebSocket(urlEncode::base64EncodeData(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void ChannelReadWriteOperation::performAction(int action, const QVariantMap &details)
{
    QVariantMap request = details;
    request.insert(QStringLiteral("actionType"), action);
    request.insert(QStringLiteral("userName"), mSession.userName());
    request.insert(QStringLiteral("profileName"), mSession.profileName());
    const AccountType type = UserDS::userDsObject()->typeOfUser(mSession.userName());
    request.insert(QStringLiteral("serverType"), int(type) != 0 ? 1 : 0);
    QVariantMap operationData = details.value(QStringLiteral("operationData")).toMap();
    operationData.insert(QStringLiteral("isRemoteAction"), true);
    request.insert(QStringLiteral("operationData"), operationData);
    const auto services = RemoteEngineServices::installed();
    if (!services) {
        remoteTrace(QStringLiteral("Console operation dropped: the engine's routing is not installed"));
        return;
    }
    services->receivedCoreOperationMessageWithDetails(request);
}

QString ChannelReadWriteOperation::restorePathFile() const
{
    return fileFor(mSession, kUserFolder) + QStringLiteral("/RestorePath");
}

QString ChannelReadWriteOperation::who() const
{
    return QStringLiteral("browser: %1 User: %2 Profile: %3")
        .arg(mSession.connectedBrowsersCount())
        .arg(mSession.userName(), mSession.profileName());
}

void ChannelReadWriteOperation::setRestoreLocation(const QString &path)
{
    if (!setRestoreDestinationPath(path))
        return;
    if (const auto services = RemoteEngineServices::installed())
        services->sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), mSession.profileName()},
                                                                      {QStringLiteral("UserName"), mSession.userName()},
                                                                      {QStringLiteral("ChannelType"), QStringLiteral("RestoreChannel")}}}},
                                100, mSession.profileName(), mSession.userName(), false);
}

bool ChannelReadWriteOperation::setRestoreDestinationPath(const QString &given)
{
    remoteTrace(QStringLiteral("Restore channel. setRestoreDestinationPath: %1 \t\t\t%2").arg(given, who()));
    QString path = given;
    path.remove(QLatin1Char('\\'));
    // The stored path is one line: a line break (or any control character) in it is refused.
    for (const QChar c : std::as_const(path)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            remoteTrace(QStringLiteral("Restore channel. destination refused: a control character in the path. User: %1 Profile: %2")
                            .arg(mSession.userName(), mSession.profileName()));
            return false;
        }
    }
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(mSession.profileName());
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !owner ||
        !QuarvelOperationFileAccess::userMayWrite(QDir::cleanPath(path), *owner)) {
        remoteTrace(QStringLiteral("Restore channel. destination refused: the profile's user may not write there. User: %1 Profile: %2")
                        .arg(mSession.userName(), mSession.profileName()));
        return false;
    }
    const QString file = restorePathFile();
    // The profile's own file, written with its user's identity: a linked account folder leads only
    // where the user could write alone.
    const bool written = UserFileIdentity::runForPath(file, mSession.profileName(), [&] {
        QDir().mkpath(QFileInfo(file).absolutePath());
        return SafeFile::replace(file, QDir::cleanPath(path).toUtf8());
    });
    if (!written)
        remoteTrace(QStringLiteral("Restore channel. destination not written. User: %1 Profile: %2")
                        .arg(mSession.userName(), mSession.profileName()));
    return written;
}

QString ChannelReadWriteOperation::readRestorePathFile() const
{
    QByteArray bytes;
    const QString file = restorePathFile();
    // Below the home with the user's rights; elsewhere it is the engine's own file.
    const QString reader = UserFileIdentity::isInProfileHome(file, mSession.profileName()) ? mSession.profileName() : QString();
    if (!readPlainFileWithProfileUserRights(reader, file, &bytes))
        return {};
    return QString::fromUtf8(bytes);
}

bool ChannelReadWriteOperation::setLocalBackupDrive(const QString &drive)
{
    const QString account = mSession.userName();
    const QString profile = mSession.profileName();
    // Linux has no folder of volumes by name: the drive is the mounted file system whose mount
    // point carries the name. A name with a path in it is no drive name.
    std::optional<QString> mountPoint;
    if (!drive.isEmpty() && !drive.contains(QLatin1Char('/')) && drive != QLatin1String(".") && drive != QLatin1String("..")) {
        for (const MountTable::Mount &mount : MountTable::mounts())
            if (QFileInfo(mount.mountPoint).fileName() == drive)
                mountPoint = mount.mountPoint;
    }
    if (!mountPoint) {
        remoteTrace(QStringLiteral("Log channel. local backup drive not set: no mounted drive of that name. User: %1 Profile: %2")
                        .arg(account, profile));
        return false;
    }
    const QString destinationFile = fileFor(mSession, kDestinationDrivePath);
    const QString permissionFlag = fileFor(mSession, kDestinationDrivePermissionCheck);
    const bool written = runWithProfileUserRights(profile, [&] {
        QDir().mkpath(QFileInfo(destinationFile).absolutePath());
        if (!SafeFile::replace(destinationFile, mountPoint->toUtf8(), 0644))
            return false;
        // The application's permission marks, kept in the folder above the account's: a
        // drive marked 1 raises the flag, any other mark lowers it, no mark leaves it alone.
        const QString marksFile = QFileInfo(destinationFile).dir().absoluteFilePath(QStringLiteral("../localDrivesPermissions.plist"));
        const QVariantMap marks = PropertyList::readDictionary(QDir::cleanPath(marksFile));
        if (marks.contains(drive)) {
            if (marks.value(drive).toInt() == 1)
                SafeFile::replace(permissionFlag, QByteArray(), 0644);
            else
                QFile::remove(permissionFlag);
        }
        return true;
    });
    if (!written) {
        remoteTrace(QStringLiteral("Log channel. local backup drive not written. User: %1 Profile: %2").arg(account, profile));
        return false;
    }
    // Where this profile's readers look: its own state file when that has the account, else the
    // machine-wide one.
    const bool stored = ProfileComputerState::updateEntry(
        profile, account,
        [&](QVariantMap &entry) {
            entry.insert(MultipleComputerState::kEnabled, QStringLiteral("1"));
            entry.insert(MultipleComputerState::kLocalBackupPath, drive);
            return true;
        },
        fileFor(mSession, kMultiplePCStateFilePath));
    if (!stored)
        remoteTrace(QStringLiteral("Log channel. multiple computer state not written. User: %1 Profile: %2").arg(account, profile));
    if (const auto services = RemoteEngineServices::installed())
        services->sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                                                      {QStringLiteral("UserName"), account},
                                                                      {QStringLiteral("ChannelType"), QStringLiteral("LogChannel")}}}},
                                100, profile, account, false);
    // With the application open its own check reports the drive's space; without it the engine does.
    if (processIDsForUserName(ZPUtilityBase::applicationName(), profile) == 0) {
        if (const auto services = RemoteEngineServices::installed())
            services->uploadLocalBackupQuota(account, profile);
    }
    return true;
}

QString ChannelReadWriteOperation::recordFolder(const QString &profile) const
{
    engine::EngineSupportFileManager files;
    files.setUserName(mSession.userName());
    files.setQuarvelUserName(mSession.userName());
    files.setProfileName(profile);
    const QString logs = files.pathForApplicationFile(kSessionLogsNewFolderPath);
    // No session-log folder, no records: never "/LOGXML".
    return logs.isEmpty() ? QString() : logs + QStringLiteral("/LOGXML");
}

QVariantList ChannelReadWriteOperation::fetchLogsAndSend(int days) const
{
    remoteTrace(QStringLiteral("Log channel. fetch and send logs. period: %1. \t\t\t%2").arg(days).arg(who()));
    QVariantList entries;
    // The records lie in the user's home: read with the user's rights.
    runWithProfileUserRights(mSession.profileName(), [&] {
        entries = ConsoleLogFeed::fetchShortLogs(recordFolder(mSession.profileName()), mSession.userName(),
                                                 QDateTime::currentDateTime(), days);
        return true;
    });
    return entries;
}

QVariantList ChannelReadWriteOperation::fetchLogsAndSendForUser(const QStringList &profiles) const
{
    const QString computer = ConsoleRegistration::computerName(mSession.userName(), mSession.profileName());
    QList<QPair<QString, QVariantList>> perProfile;
    for (const QString &profile : profiles) {
        QVariantList entries;
        runWithProfileUserRights(profile, [&] {
            entries = ConsoleLogFeed::fetchLogs(recordFolder(profile), mSession.userName(), profile, computer,
                                                QDateTime::currentDateTime());
            return true;
        });
        perProfile.append({profile, entries});
    }
    return ConsoleLogFeed::fairShare(perProfile);
}

QVariantList ChannelReadWriteOperation::fetchLogsAndSendForUser() const
{
    QStringList profiles;
    const auto sessions = UserDS::userDsObject()->allConnectedChannels();
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        if (it.value() && it.value()->userName() == mSession.userName())
            profiles.append(it.key());
    if (!profiles.contains(mSession.profileName()))
        profiles.prepend(mSession.profileName());
    return fetchLogsAndSendForUser(profiles);
}

QString ChannelReadWriteOperation::sendLogDetailsOfFile(const QString &file, const QString &operation) const
{
    remoteTrace(
        QStringLiteral("Log channel. send log details for \t\t\tfile: %1. browser: %2 User: %3 Profile: %4")
            .arg(file, QString::number(mSession.connectedBrowsersCount()), mSession.userName(),
                 mSession.profileName()));
    QString text = QStringLiteral("\r\n");
    engine::EngineSupportFileManager files;
    files.setUserName(mSession.userName());
    files.setQuarvelUserName(mSession.userName());
    files.setProfileName(mSession.profileName());
    const QString folder = files.pathForApplicationFile(kSessionLogsNewFolderPath);
    runWithProfileUserRights(mSession.profileName(), [&] {
        text = ConsoleLogFeed::logDetails(folder, file, operation);
        return true;
    });
    return text;
}

bool ChannelReadWriteOperation::deleteLog(const QString &file, const QString &operation) const
{
    remoteTrace(QStringLiteral("Log channel. Delete log: %1. \t\t\t%2").arg(file, who()));
    // The applications delete the log; they get only a plain name of their own log folder.
    if (!ConsoleLogFeed::isPlainLogName(file)) {
        remoteTrace(QStringLiteral("Log channel. Delete log refused: not a plain log name. User: %1 Profile: %2")
                        .arg(mSession.userName(), mSession.profileName()));
        return false;
    }
    const auto services = RemoteEngineServices::installed();
    if (!services)
        return false;
    services->sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("logFile"), file},
                                                                      {QStringLiteral("operation"), operation},
                                                                      {QStringLiteral("ChannelType"), QStringLiteral("DeleteLog")}}}},
                                1, mSession.profileName(), mSession.userName(), true);
    return true;
}

bool ChannelReadWriteOperation::sendErrorReport(const QVariantMap &request) const
{
    remoteTrace(QStringLiteral("Log channel. send error report. \t\t\t%1").arg(who()));
    QVariantMap report = request;
    report.insert(QStringLiteral("profile"), mSession.profileName());
    report.insert(QStringLiteral("userName"), mSession.userName());
    return ConsoleErrorReport::send(report, mSession.userName(), mSession.profileName());
}

QString ChannelReadWriteOperation::localRestoreListing(const QVariantMap &request) const
{
    const QString root = request.value(QStringLiteral("name")).toString();
    remoteTrace(QStringLiteral("Treeview channel. LocalRestore. request: %1 \t\t\t%2 ").arg(root, who()));
    const QString drive = readProfileText(mSession, kDestinationDrivePath);
    const auto services = RemoteEngineServices::installed();
    if (drive.isEmpty() || !services)
        return QStringLiteral("ERROR");
    const QString answer = services->localRestoreListing(
        {mSession.userName(), mSession.profileName(), drive, root, request.value(QStringLiteral("device_id")).toString()});
    return answer == QLatin1String("###") || answer.isEmpty() ? QStringLiteral("ERROR") : answer;
}

QVariant ChannelReadWriteOperation::getRemoteDestinationPath() const
{
    remoteTrace(QStringLiteral("Restore channel. getRemoteDestinationPath. \t\t\t%1").arg(who()));
    QString path = readRestorePathFile();
    path = SystemLocations::expandTildeForProfile(path, mSession.profileName());
    // The item form names the command it answers.
    if (mItemReplies)
        return QVariantMap{{QStringLiteral("cmd"), QStringLiteral("setpath")}, {QStringLiteral("path"), path}};
    return QVariantMap{{QStringLiteral("path"), path}};
}

void ChannelReadWriteOperation::saveRestoreList(const QStringList &lines, bool local, bool snapshot)
{
    const QString setFile = fileFor(mSession, local ? kLocalRestoresetPath : snapshot ? kRestoresetPathSnapShot : kRestoresetPath);
    const QString sizeFile = local ? fileFor(mSession, kLocalRestoreSetSizePath)
                                   : snapshot ? snapshotSizeFile(mSession) : fileFor(mSession, kRestoreSetSizePath);
    const QString profile = mSession.profileName();
    remoteTrace(QStringLiteral("Restore channel. saveData: %1 \t\t\t%2").arg(lines.join(QStringLiteral(", ")), who()));
    if (lines.isEmpty()) {
        // An empty list leaves no restore set of an earlier request behind, snapshot ones included.
        for (const QString &file : {setFile, sizeFile})
            UserFileIdentity::runForPath(file, profile, [&] { return QFile::remove(file); });
        return;
    }
    QVariantList details;
    QVariantMap set;
    for (const QString &line : lines) {
        QString name = line;
        QString size = QStringLiteral("0");
        QString version;
        bool isFile = true;
        QString type = QStringLiteral("File");
        if (line.endsWith(QLatin1Char('/'))) {
            isFile = false;
            type = QStringLiteral("Folder");
        } else if (line.contains(QLatin1Char(':'))) {
            const QStringList parts = line.split(QLatin1Char(':'));
            name = parts.value(0);
            size = parts.value(1);
            version = parts.value(2);
        }
        if (QDir::cleanPath(name).startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        QVariantMap entry{{QStringLiteral("FileName"), name}, {QStringLiteral("FileType"), type}, {QStringLiteral("fileSize"), size}};
        if (snapshot && !version.isEmpty())
            entry.insert(QStringLiteral("fileVersion"), version);
        details.append(entry);
        set.insert(QDir::cleanPath(name), isFile);
    }
    // The profile's own files, written with its user's identity.
    for (const auto &entry : {std::pair<QString, QVariant>{sizeFile, details}, {setFile, set}}) {
        const bool written = UserFileIdentity::runForPath(entry.first, profile, [&] {
            QDir().mkpath(QFileInfo(entry.first).absolutePath());
            return PropertyList::write(entry.first, entry.second);
        });
        if (!written)
            remoteTrace(QStringLiteral("Restore channel. restore set not written. User: %1 Profile: %2")
                            .arg(mSession.userName(), profile));
    }
}

void ChannelReadWriteOperation::startOnlineRestore(const QVariantMap &request, bool local)
{
    const bool snapshot = !local && request.value(QStringLiteral("IsSnapShotRestore")).toBool();
    QString endDate;
    if (request.contains(QStringLiteral("SnapShotEndDate"))) {
        // Seconds to the service's microseconds; a value beyond that range is no date.
        qint64 micro = 0;
        if (!qMulOverflow(request.value(QStringLiteral("SnapShotEndDate")).toLongLong(), qint64(1000000), &micro))
            endDate = QString::number(micro);
    }
    if (!setRestoreDestinationPath(request.value(QStringLiteral("path")).toString()))
        return; // never a restore into a place the profile's user could not write
    const QString content = request.value(QStringLiteral("content")).toString();
    QStringList lines;
    for (const QString &line : content.split(QStringLiteral("\r\n")))
        if (!line.isEmpty())
            lines.append(line);
    saveRestoreList(lines, local, snapshot);

    QVariantMap device;
    const AccountType type = UserDS::userDsObject()->typeOfUser(mSession.userName());
    const bool dedup = int(type) == 1 || int(type) == 2;
    if (dedup && request.contains(QStringLiteral("device_id")) && request.contains(QStringLiteral("nick_name"))) {
        const QString id = request.value(QStringLiteral("device_id")).toString();
        device.insert(QStringLiteral("device_id"), local ? id : RemoteConnectionFormat::travellingDeviceId(id));
        device.insert(QStringLiteral("nick_name"), request.value(QStringLiteral("nick_name")).toString());
    }
    const QString browser = QString::number(mSession.connectedBrowsersCount());
    if (local)
        remoteTrace(QStringLiteral("Local Restore . \t\t\tbrowser: %1 User: %2 Profile: %3")
                        .arg(browser, mSession.userName(), mSession.profileName()));
    else
        remoteTrace(QStringLiteral("Online Restore . \t\t\tbrowser: %1 User: %2 Profile: %3")
                        .arg(browser, mSession.userName(), mSession.profileName()));
    remoteTrace(QStringLiteral("Restore channel. restoreFromServer. \t\t\t%1").arg(who()));
    if (const auto services = RemoteEngineServices::installed()) {
        QVariantMap data{{QStringLiteral("profile"), mSession.profileName()},
                         {QStringLiteral("UserName"), mSession.userName()},
                         {QStringLiteral("ChannelType"), QStringLiteral("RefreshRestoreTreeView")}};
        if (device.contains(QStringLiteral("device_id"))) {
            data.insert(QStringLiteral("device_id"), device.value(QStringLiteral("device_id")));
            data.insert(QStringLiteral("nick_name"), device.value(QStringLiteral("nick_name")));
        }
        services->sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")}, {QStringLiteral("data"), data}}, 100,
                                mSession.profileName(), mSession.userName(), false);
    }
    QVariantMap operationData;
    if (const QString location = readRestorePathFile(); !location.isEmpty())
        operationData.insert(QStringLiteral("restoreLocation"), location);
    if (!device.isEmpty()) {
        operationData.insert(QStringLiteral("nickName"), device.value(QStringLiteral("nick_name")));
        operationData.insert(QStringLiteral("deviceID"), device.value(QStringLiteral("device_id")));
        if (snapshot)
            operationData.insert(QStringLiteral("snapShotEndDate"), endDate);
    }
    performAction(0, {{QStringLiteral("operationType"), local ? 3 : 2},
                      {QStringLiteral("operationDetailedType"), local ? 10 : snapshot ? 5 : 2},
                      {QStringLiteral("operationData"), operationData},
                      {QStringLiteral("operationStartType"), 0}});
}

void ChannelReadWriteOperation::stopOperationForProgressType(int progressType)
{
    int operationType = 0;
    int startType = 0;
    switch (progressType) {
    case 1:
        break;
    case 2:
    case 4:
        startType = 1;
        break;
    case 3:
        operationType = 2;
        break;
    default:
        return;
    }
    performAction(3, {{QStringLiteral("operationType"), operationType}, {QStringLiteral("operationStartType"), startType}});
}

QVariantMap ChannelReadWriteOperation::sendSettingForUser() const
{
    remoteTrace(QStringLiteral("Log channel. send settings. \t\t\t%1").arg(who()));
    return statusReply();
}

QVariantMap ChannelReadWriteOperation::statusReply() const
{
    // A value that is missing goes out empty rather than cutting the reply short.
    const QString drive = QFileInfo(readProfileText(mSession, kDestinationDrivePath)).fileName();
    const auto services = RemoteEngineServices::installed();
    const std::optional<QDateTime> next = services ? services->nextScheduledTime() : std::nullopt;
    return {{QStringLiteral("ip"), ZPUtility::getIPAddress()},
            {QStringLiteral("version"), QCoreApplication::applicationVersion()},
            {QStringLiteral("bkploc"), ConsoleComputerName::mpcName(mSession.userName(), mSession.profileName())},
            {QStringLiteral("drive"), drive},
            {QStringLiteral("nxtsch"),
             next ? next->toString(QStringLiteral("MM/dd/yyyy HH-mm-ss")) : QStringLiteral("No Event")},
            {QStringLiteral("clienttype"), QStringLiteral("1")}};
}

QVariantMap ChannelReadWriteOperation::getLBDriveUsage() const
{
    remoteTrace(QStringLiteral("Log channel. getLBUsage. \t\t\t%1").arg(who()));
    QVariantMap reply = statusReply();
    reply.remove(QStringLiteral("clienttype"));
    const QString used = readProfileText(mSession, kLocalDriveUsedSpace);
    reply.insert(QStringLiteral("lsize"), used.isEmpty() ? QStringLiteral("0") : used);
    return reply;
}
