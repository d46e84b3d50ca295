#include "engine/cleanup/CleanupSessionRecord.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "engine/operations/SessionUploadSettings.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QLocale>

namespace CleanupSessionRecord {

void sessionLine(ZPBackupProgressLogger *logger, const QString &sessionLogPath, const QString &text, bool flush)
{
    if (!logger)
        logger = ZPBackupProgressLogger::progressLogger();
    logger->logDaemonSession(text, flush);
    if (!sessionLogPath.isEmpty())
        logger->writeSessionLog(text, sessionLogPath, flush);
}

namespace {

// CDATA text that cannot end its section early.
QString cdata(const QString &text)
{
    return QStringLiteral("<![CDATA[") +
           QString(text).replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>")) +
           QStringLiteral("]]>");
}

} // namespace

QString uploadRecord(const QDateTime &now, const QString &user, const QString &status, const QString &content,
                     const QString &operation, const QString &sessionFileName)
{
    return QStringLiteral(
               "<record><DateTime>%1</DateTime><uname>%2</uname><status>%3</status><content>%4</content>"
               "<optype>%5</optype><lpath>%6</lpath>        \n</record>")
        .arg(QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss")), user.toHtmlEscaped(),
             status.toHtmlEscaped(), cdata(content), operation.toHtmlEscaped(),
             cdata(sessionFileName.isEmpty() ? QStringLiteral("No File") : sessionFileName));
}

void finish(const Session &session)
{
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    const QString status = log->operationStatus();
    sessionLine(session.logger, session.sessionLogPath,
                status == QLatin1String("Success") ? QStringLiteral("\nOperation completed successfully")
                                                   : QStringLiteral("\nOperation failed"),
                true);
    const QString endTime = ZPUtility::getSessionLogTime();
    sessionLine(session.logger, session.sessionLogPath, QStringLiteral("\nEnd Time: %1").arg(endTime), true);
    const QString computer = ZPUtility::currentMachineName();
    const QString version = QStringLiteral("%1 Version: %2")
                                .arg(ZPUtilityBase::applicationName(),
                                     ZPLocalizedString(QStringLiteral("CFBundleVersion")));
    const QString words = session.summaryWords.isEmpty() ? QString() : session.summaryWords + QStringLiteral("!!!");
    const QString content =
        QStringLiteral(
            "Ref : Username - %1!!!%2!!!Computer Name : %3!!!%4!!!%5%6 Start Time : %7!!!%8 End Time : %9!!!")
            .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(session.user), version, computer, status,
                 words, session.operation, session.sessionStart, session.operation,
                 QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss AP")));
    const QString logs = QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"),
                                                                  session.profile, {});
    const QString folder = StandardPath::standardize(logs + QStringLiteral("/LOGXML"));
    QuarvelOperationFileAccess::makeFolder(folder, session.profile);
    // The user's day and time, whichever zone the clock's time was given in.
    const QDateTime now = (session.now.isValid() ? session.now : QDateTime::currentDateTime()).toLocalTime();
    const QString dayFile =
        folder + QLatin1Char('/') + now.toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral(".xml");
    QString recordText;
    QuarvelOperationLogsController::appendRecordToDayFile(
        dayFile, session.profile, [&](QDomDocument &document) {
            QDomElement record = document.createElement(QStringLiteral("record"));
            const auto text = [&](const QString &name, const QString &value) {
                record.appendChild(QuarvelOperationLogsController::recordTextElement(document, name, value));
            };
            text(QStringLiteral("datetime"),
                 session.displayTime ? QLocale::c().toString(now, QStringLiteral("MMM dd, yyyy hh:mm:ss AP"))
                                     : now.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")));
            text(QStringLiteral("uname"), session.user);
            text(QStringLiteral("status"), status);
            record.appendChild(QuarvelOperationLogsController::recordCDataElement(
                document, QStringLiteral("content"), content));
            text(QStringLiteral("optype"), session.operationCode);
            const QString sessionFile = log->OperationSessionFile();
            record.appendChild(QuarvelOperationLogsController::recordCDataElement(
                document, QStringLiteral("lpath"),
                sessionFile.isEmpty() ? QStringLiteral("No File") : QFileInfo(sessionFile).fileName()));
            text(QStringLiteral("files"), QString::number(session.filesQueued));
            text(QStringLiteral("filesinsync"), QStringLiteral("0"));
            text(QStringLiteral("logfile"), session.sessionLogPath);
            text(QStringLiteral("logname"), QFileInfo(dayFile).completeBaseName());
            text(QStringLiteral("duration"),
                 ZPUtility::getSessionDurationWithStartDate(session.sessionStart, endTime));
            return record;
        });
    // The account's log folder gets the record in its own form: the operation's name, not its code.
    const QString sessionFile = log->OperationSessionFile();
    recordText = uploadRecord(now, session.user, status, content, session.operation,
                              sessionFile.isEmpty() ? QString() : QFileInfo(sessionFile).fileName());

    // The upload of the record and the session log into the account, as the profile signed in.
    QString folderName =
        session.computerFolder.isEmpty() ? ZPUtility::getRemoteFolderName(computer) : session.computerFolder;
    if (folderName.endsWith(QLatin1String("_MAC")))
        folderName.chop(4);
    if (folderName.isEmpty() || folderName.contains(QLatin1Char('/')) || folderName == QLatin1String(".."))
        return;
    const QVariantMap details = QuarvelSignInDetails::read(session.user, session.profile);
    log->setProfileName(session.profile);
    log->SetUserName(session.user);
    const SessionUploadSettings upload = SessionUploadSettings::of(session.user, session.profile);
    log->SetPassword(upload.password);
    log->SetServerIP(
        details.value(QStringLiteral("serverName"), details.value(QStringLiteral("vornServerIP"))).toString());
    log->setNewServerIP(details.value(QStringLiteral("serverIP")).toString());
    log->SetPort(QStringLiteral("--port=%1").arg(UserDS::userDsObject()->getVornSrvPort(session.profile)));
    log->SetExecuterPath(ZPLocalizedString(session.dedup ? QStringLiteral("ExecuterPathDedupVorn")
                                                         : QStringLiteral("ExecuterPathVorn")));
    log->SetVornUser(upload.storageService);
    log->SetDefaultKeyFlag(details.value(QStringLiteral("EncType")).toString() == QLatin1String("DEFAULT"));
    log->SetPrivateKeyPath(upload.privateKey);
    log->setSingleSessionFilePerDay(session.singleSessionFilePerDay);
    const QString uploadFolder = StandardPath::standardize(
        ZPLocalizedString(QStringLiteral("RootUserFolder")).replace(QStringLiteral("%@"), session.user) +
        QStringLiteral("/SessionUpload/") + folderName + QLatin1Char('/'));
    log->AppendMessageSessionUpload(recordText, uploadFolder,
                                    QStringLiteral("/backup_restore_logs_do_not_delete/") + folderName);
}

} // namespace CleanupSessionRecord
