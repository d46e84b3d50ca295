// The periodic cleanup's deletion: the transfer engine's delete runs over lists of at most 5,000
// paths, the rows of what it confirmed, and the session record with its upload.
#include "cleanup/PeriodicCleanup.h"

#include "account/ZPUtility.h"
#include "categories/ZephaneExtension.h"
#include "cleanup/CleanupEngineCommand.h"
#include "cleanup/CleanupRemovals.h"
#include "cleanup/PeriodicCleanupRules.h"
#include "database/DataBaseController.h"
#include "foundation/OnlineLogController.h"
#include "foundation/UserDS.h"
#include "logging/ZPBackupProgressLogger.h"
#include "operations/QuarvelOperationLogsController.h"
#include "operations/QuarvelSignInDetails.h"
#include "platform/StandardPath.h"
#include "platform/ZPLocalizedString.h"
#include "runner/QuarvelEngineRunnerServices.h"
#include "runner/QuarvelOperationFileAccess.h"
#include "utility/DeleteHandlerData.h"
#include "utility/ZPSYNCParser.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {
ZPBackupProgressLogger *logger()
{
    return ZPBackupProgressLogger::progressLogger();
}

void daemonTrace(const QString &text)
{
    logger()->logDaemonTrace(text, true);
}

// "/<computer folder>/rest" -> "/rest": the account names what it deleted below the computer's folder.
QString localPathOfReported(const QString &reported)
{
    const QStringList parts = reported.mid(1).split(QLatin1Char('/'));
    if (parts.size() < 2)
        return {};
    return QDir::cleanPath(QLatin1Char('/') + parts.mid(1).join(QLatin1Char('/')));
}
} // namespace

void PeriodicCleanup::deleteFiles(const Account &account, const QStringList &paths)
{
    const QList<QStringList> lists =
        PeriodicCleanupRules::deleteLists(PeriodicCleanupRules::withThumbnails(paths));
    OnlineLogController::SharedOnlineLogController()->setOperationStatus(QStringLiteral("Success"));
    QStringList unconfirmed = paths;
    for (qsizetype n = lists.size() - 1; n >= 0; --n) {
        CleanupEngineCommand::Options options;
        options.user = account.user;
        options.profile = account.profile;
        options.runName = QStringLiteral("ArchiveCleanup");
        options.listLines = lists.at(n);
        if (account.dedup) {
            options.options = {QStringLiteral("--delete-items"), QStringLiteral("--encode"),
                               QStringLiteral("--xml-output")};
            options.withDeviceId = true;
            options.targetModule = QStringLiteral("home");
        } else {
            // The encoded-key marker of the account says whether its secrets are given encoded.
            const QString marker = StandardPath::standardize(
                ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath")) + QLatin1Char('/') +
                account.user + QStringLiteral("/P2G8F6V6O4J0X6N3TRUX"));
            options.options = {QStringLiteral("--delete-items"), QStringLiteral("--no-relative")};
            if (QFileInfo::exists(marker))
                options.options << QStringLiteral("--encode");
            options.targetModule = QStringLiteral("zephane");
        }
        CleanupEngineCommand command(options);
        daemonTrace(QStringLiteral("Periodic cleanup started for file path %1").arg(n));
        const CleanupEngineCommand::Result &result = command.run();
        QString error = result.error.trimmed();
        if (!result.started)
            error = QStringLiteral("The transfer engine could not run: %1").arg(result.reason);
        // What the engine confirmed counts whether or not other paths failed.
        QString stopStatus;
        QStringList reported = parseDeleteOutput(account, result.outputFile, &stopStatus);
        const bool ok = error.isEmpty();
        if (!ok) {
            reported << parseDeleteErrors(error);
            const QString line = QStringLiteral("Unable to delete the files Reason: %1").arg(error);
            daemonTrace(line);
            sessionLine(line, true);
            OnlineLogController::SharedOnlineLogController()->AppendOperationMessage(line);
            OnlineLogController::SharedOnlineLogController()->setOperationStatus(QStringLiteral("Failure"));
            daemonTrace(QStringLiteral("Periodic cleanup failed for file path %1").arg(n));
        } else {
            daemonTrace(QStringLiteral("Periodic cleanup succesfully for file path %1").arg(n));
        }
        for (const QString &name : std::as_const(reported))
            unconfirmed.removeAll(account.dedup ? localPathOfReported(name) : name);
        bookkeeping(account, reported);
        if (!ok)
            break;
        if (n > 0)
            daemonTrace(QStringLiteral("Restarting cleanup for next file path"));
    }
    daemonTrace(QStringLiteral("Periodic cleanup finished"));
    // A path that no reply confirmed was not deleted: the run says so instead of claiming it.
    unconfirmed.erase(
        std::remove_if(unconfirmed.begin(), unconfirmed.end(), [](const QString &p) { return p.isEmpty(); }),
        unconfirmed.end());
    if (!unconfirmed.isEmpty() &&
        OnlineLogController::SharedOnlineLogController()->operationStatus() == QLatin1String("Success"))
        OnlineLogController::SharedOnlineLogController()->setOperationStatus(QStringLiteral("Failure"));
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.unconfirmed = unconfirmed;
        mOutcome.status = OnlineLogController::SharedOnlineLogController()->operationStatus();
    }
    for (const QString &path : std::as_const(unconfirmed))
        sessionLine(QStringLiteral("Not deleted [%1] File: %2 (the transfer engine did not confirm it)")
                        .arg(ZPUtility::getSessionLogTime().toUpper(), path),
                    false);
    sessionLine(QString(), true);
    // One record for the whole deletion, after the last run or the first failed one.
    sessionRecordAndUpload(account);
}

QStringList PeriodicCleanup::parseDeleteOutput(const Account &account, const QString &outputFile,
                                               QString *stopStatus)
{
    QStringList reported;
    QFile file(outputFile);
    if (outputFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return reported;
    QTextStream stream(&file);
    DeleteHandlerData record;
    QString line;
    while (stream.readLineInto(&line)) {
        if (line.isEmpty() || ZPSYNCParser::ParseLineStr(line, &record, 4) < 0)
            continue;
        if (!line.contains(QLatin1String("deleted")) || line.contains(QLatin1String("tot_items_deleted")) ||
            record.operationStatus() != QLatin1String("deleted")) {
            *stopStatus = record.operationStatus();
            if (!stopStatus->isEmpty())
                logger()->logZephaneSession(*stopStatus, true);
            break;
        }
        QString name = record.fileName();
        if (account.dedup)
            name = localPathOfReported(name);
        logger()->logZephaneSession(
            QStringLiteral("Deleted [%1] File: %2").arg(ZPUtility::getSessionLogTime().toUpper(), name),
            true);
        reported << record.fileName();
    }
    return reported;
}

QStringList PeriodicCleanup::parseDeleteErrors(const QString &errorText)
{
    // A path the account no longer holds counts as deleted.
    QStringList gone;
    for (const QString &line : errorText.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("IOERROR")))
            continue;
        const qsizetype reason = line.indexOf(QLatin1String("Reason:"));
        if (reason < 0 ||
            !line.mid(reason + 7).trimmed().startsWith(QLatin1String("No such file or directory")))
            continue;
        const QString head = line.left(reason);
        const qsizetype open = head.indexOf(QLatin1Char('['));
        const qsizetype close = head.lastIndexOf(QLatin1Char(']'));
        if (open >= 0 && close > open)
            gone << head.mid(open + 1, close - open - 1);
    }
    return gone;
}

void PeriodicCleanup::bookkeeping(const Account &account, const QStringList &reported)
{
    QStringList local;
    for (const QString &name : reported) {
        if (name.isEmpty())
            continue;
        const QString path = localPathOfReported(name);
        if (!path.isEmpty() && path != QLatin1String("/"))
            local << path;
    }
    CleanupRemovals::removeDeletedFiles(account.user, account.profile, local, account.production,
                                        account.mpcName);
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    for (const QString &path : std::as_const(local)) {
        const QString line =
            QStringLiteral("Deleted [%1] File: %2").arg(ZPUtility::getSessionLogTime().toUpper(), path);
        sessionLine(line, false);
        log->AppendOperationMessage(line);
    }
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.deleted << local;
    }
    if (!local.isEmpty())
        sessionLine(QString(), true);
}

void PeriodicCleanup::sessionRecordAndUpload(const Account &account)
{
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    const QString status = log->operationStatus();
    sessionLine(status == QLatin1String("Success") ? QStringLiteral("\nOperation completed successfully")
                                                   : QStringLiteral("\nOperation failed"),
                true);
    const QString endTime = ZPUtility::getSessionLogTime();
    sessionLine(QStringLiteral("\nEnd Time: %1").arg(endTime), true);
    const QString computer = ZPUtility::currentMachineName();
    const QString version = QStringLiteral("%1 Version: %2")
                                .arg(ZPLocalizedString(QStringLiteral("ApplicationName")),
                                     ZPLocalizedString(QStringLiteral("CFBundleVersion")));
    const QString content =
        QStringLiteral(
            "Ref : Username - %1!!!%2!!!Computer Name : %3!!!%4!!!%5 Start Time : %6!!!%7 End Time : %8!!!")
            .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(account.user), version, computer,
                 status, QStringLiteral("Automatic Sync"), mSessionStart, QStringLiteral("Automatic Sync"),
                 QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss AP")));
    const QString logs = QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"),
                                                                  account.profile, {});
    const QString folder = StandardPath::standardize(logs + QStringLiteral("/LOGXML"));
    QuarvelOperationFileAccess::makeFolder(folder, account.profile);
    const QString dayFile =
        folder + QLatin1Char('/') + now().toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral(".xml");
    qint64 files = 0;
    {
        QStringList paths(mDeleteSet.cbegin(), mDeleteSet.cend());
        ZPUtility::filterUndeletableFiles(paths);
        files = paths.size();
    }
    QString recordText;
    QuarvelOperationLogsController::appendRecordToDayFile(
        dayFile, account.profile, [&](QDomDocument &document) {
            QDomElement record = document.createElement(QStringLiteral("record"));
            const auto text = [&](const QString &name, const QString &value) {
                record.appendChild(QuarvelOperationLogsController::recordTextElement(document, name, value));
            };
            text(QStringLiteral("datetime"), now().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")));
            text(QStringLiteral("uname"), account.user);
            text(QStringLiteral("status"), status);
            record.appendChild(QuarvelOperationLogsController::recordCDataElement(
                document, QStringLiteral("content"), content));
            text(QStringLiteral("optype"), QStringLiteral("10"));
            const QString sessionFile = log->OperationSessionFile();
            record.appendChild(QuarvelOperationLogsController::recordCDataElement(
                document, QStringLiteral("lpath"),
                sessionFile.isEmpty() ? QStringLiteral("No File") : QFileInfo(sessionFile).fileName()));
            text(QStringLiteral("files"), QString::number(files));
            text(QStringLiteral("filesinsync"), QStringLiteral("0"));
            text(QStringLiteral("logfile"), mSessionLogPath);
            text(QStringLiteral("logname"), QFileInfo(dayFile).completeBaseName());
            text(QStringLiteral("duration"),
                 ZPUtility::getSessionDurationWithStartDate(mSessionStart, endTime));
            QDomDocument single;
            single.appendChild(single.importNode(record, true));
            recordText = single.toString(-1);
            return record;
        });

    // The upload of the record and the session log into the account, as the profile signed in.
    QString folderName =
        account.mpcName.isEmpty() ? ZPUtility::getRemoteFolderName(computer) : account.mpcName;
    if (folderName.endsWith(QLatin1String("_MAC")))
        folderName.chop(4);
    if (folderName.isEmpty() || folderName.contains(QLatin1Char('/')) || folderName == QLatin1String(".."))
        return;
    const QVariantMap details = QuarvelSignInDetails::read(account.user, account.profile);
    log->setProfileName(account.profile);
    log->SetUserName(account.user);
    log->SetPassword(details.value(QStringLiteral("EPassword")).toString().isEmpty()
                         ? details.value(QStringLiteral("Password")).toString()
                         : decryptedString(details.value(QStringLiteral("EPassword")).toString()));
    log->SetServerIP(
        details.value(QStringLiteral("serverName"), details.value(QStringLiteral("vornServerIP")))
            .toString());
    log->setNewServerIP(details.value(QStringLiteral("serverIP")).toString());
    log->SetPort(QStringLiteral("--port=%1").arg(UserDS::userDsObject()->getVornSrvPort(account.profile)));
    log->SetExecuterPath(ZPLocalizedString(account.dedup ? QStringLiteral("ExecuterPathDedupVorn")
                                                         : QStringLiteral("ExecuterPathVorn")));
    log->SetVornUser(true);
    log->SetDefaultKeyFlag(details.value(QStringLiteral("EncType")).toString() == QLatin1String("DEFAULT"));
    log->SetPrivateKeyPath(details.value(QStringLiteral("encpvtkey")).toString());
    log->setSingleSessionFilePerDay(false);
    const QString uploadFolder = StandardPath::standardize(
        ZPLocalizedString(QStringLiteral("RootUserFolder")).replace(QStringLiteral("%@"), account.user) +
        QStringLiteral("/SessionUpload/") + folderName + QLatin1Char('/'));
    log->AppendMessageSessionUpload(recordText, uploadFolder,
                                    QStringLiteral("/backup_restore_logs_do_not_delete/") + folderName);
}
