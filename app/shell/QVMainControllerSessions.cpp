// The end of an operation the application ran or followed: its record in the day's file under
// "LOGXML", and the upload entry with the session log for the account, "BackupTime.txt",
// "FileCountInfo.plist" and, for storage-service backups, the dashboard summary.
#include "app/shell/QVMainController.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "app/foundation/AppOnlineLogController.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/shell/QVSessionRecords.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

namespace {
const QString kNoFile = QStringLiteral("No File");
const QString kDateFormat = QStringLiteral("MM-dd-yyyy HH:mm:ss");

bool isLocalOperation(const QString &op)
{
    return op == QLatin1String("Local Backup") || op == QLatin1String("Local Delete") ||
           op == QLatin1String("Local Restore");
}

QString text(const QVariantMap &summary, const char *key)
{
    return summary.value(QLatin1String(key)).toString();
}
} // namespace

QString QVMainController::operationType(const QString &operation) const
{
    return mOperationTypeDict.value(operation);
}

bool QVMainController::getTimeFormat()
{
    const QLocale locale;
    const QString now = locale.toString(QTime::currentTime(), QLocale::ShortFormat);
    return !now.contains(locale.amText()) && !now.contains(locale.pmText());
}

QString QVMainController::computerNameForSessions() const
{
    QString name = User::sharedUser()->mMPCName();
    if (name.isEmpty())
        name = ZPUtility::mpcName();
    if (name.endsWith(QLatin1String("_MAC")))
        name.chop(4);
    return name;
}

QVSessionRecords::Context QVMainController::sessionRecordContext(const QString &operation) const
{
    app::AppOnlineLogController *keeper = app::AppOnlineLogController::SharedOnlineLogController();
    QVSessionRecords::Context context;
    context.account = accountName();
    context.status = keeper->operationStatus();
    context.startTime = keeper->operationStartTime();
    context.lastUploadFile =
        mOnlineLogSessionFiles == kNoFile ? QString() : QFileInfo(mOnlineLogSessionFiles).fileName();
    context.mpcName = User::sharedUser()->mMPCName();
    context.computerName = ZPUtility::machineName();
    context.operationTypeCode = operationType(operation);
    if (getTimeFormat())
        context.dateLocale = QLocale(QLocale::English, QLocale::UnitedStates);
    context.version = QStringLiteral("%1 Version: %2")
                          .arg(ZPUtilityBase::applicationName(),
                               QCoreApplication::applicationVersion());
    return context;
}

void QVMainController::sessionLogInformation(const QVariantMap &summary)
{
    const QDateTime now =
        mOptions.clock ? QDateTime::fromMSecsSinceEpoch(mOptions.clock()) : QDateTime::currentDateTime();
    if (!QVSessionRecords::sessionLogInformation(summary, sessionRecordContext(text(summary, "opType")), now))
        trace(QStringLiteral("Session record of %1 not written").arg(text(summary, "opType")));
}

void QVMainController::sendSessionLogInformationWithOperation(const QString &operation, qint64 totalFileCount,
                                                              qint64 syncFileCount,
                                                              const QString &sessionLogFilePath,
                                                              const QString &duration, bool dashes)
{
    sessionLogInformation(QVSessionRecords::summary(operation, totalFileCount, syncFileCount,
                                                    sessionLogFilePath, duration, dashes));
}

void QVMainController::sessionLogsUploadWithOperationsDetails(const QVariantMap &summary)
{
    app::AppOnlineLogController *keeper = app::AppOnlineLogController::SharedOnlineLogController();
    const QDateTime now =
        mOptions.clock ? QDateTime::fromMSecsSinceEpoch(mOptions.clock()) : QDateTime::currentDateTime();
    const QString op = text(summary, "opType");
    const QString sessionFile = keeper->OperationSessionFile();
    mOnlineLogSessionFiles = sessionFile.isEmpty() ? kNoFile : sessionFile;
    const QString entry = QVSessionRecords::uploadEntry(summary, sessionRecordContext(op), now);

    const User *user = User::sharedUser();
    const bool vorn = user->isVornUser();
    const QString computer = computerNameForSessions();
    keeper->SetUserName(accountName());
    keeper->SetPassword(vorn ? user->EncodedPwd() : user->Password());
    keeper->SetPrivateKeyPath(vorn ? user->EncodedPrivKey() : user->PrivateKey());
    keeper->SetServerIP(user->VornServerIP());
    keeper->SetPort(user->Port());
    keeper->SetExecuterPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    keeper->SetVornUser(vorn);
    keeper->SetDefaultKeyFlag(user->isDefaultKey());

    if (!isLocalOperation(op)) {
        const QString folder = QStringLiteral("%1/SessionUpload/%2/")
                                   .arg(QVAccountFiles::catalogue(QVAccountFiles::RootUserFolder), computer);
        keeper->AppendMessageSessionUpload(
            entry, folder, QStringLiteral("/backup_restore_logs_do_not_delete/%1").arg(computer));
        if (!SafeFile::replace(folder + QStringLiteral("BackupTime.txt"), now.toString(kDateFormat).toUtf8(),
                               0600))
            trace(QStringLiteral("BackupTime.txt not written in %1").arg(folder));
        if (!PropertyList::write(folder + QStringLiteral("FileCountInfo.plist"), summary))
            trace(QStringLiteral("FileCountInfo.plist not written in %1").arg(folder));
    }

    const qint64 files = summary.value(QStringLiteral("FileCount")).toLongLong();
    if (op != QLatin1String("Backup") || !vorn || files == 0)
        return;
    OnlineLogControllerCore::Options dashboard;
    dashboard.user = accountName();
    dashboard.password = user->Password();
    dashboard.deviceType = 2;
    const QString status = keeper->operationStatus();
    dashboard.backupStatus = status == QLatin1String("Success")   ? QStringLiteral("S")
                             : status == QLatin1String("Failure") ? QStringLiteral("F")
                                                                  : QStringLiteral("C");
    dashboard.backupType = op;
    dashboard.backupQuota = text(summary, "totalSize");
    dashboard.backupDate = now.toString(kDateFormat);
    dashboard.deviceName = computer.startsWith(QLatin1Char('/')) ? computer.mid(1) : computer;
    dashboard.fileCount = files;
    dashboard.successCount = summary.value(QStringLiteral("SuccessCount")).toLongLong();
    dashboard.failureCount = summary.value(QStringLiteral("FailureCount")).toLongLong();
    dashboard.existingCount = summary.value(QStringLiteral("AlreadyPresent")).toLongLong();
    if (!keeper->sendDashboardInfoforUser(dashboard))
        trace(QStringLiteral("The backup summary was not taken by the account server"));
}
