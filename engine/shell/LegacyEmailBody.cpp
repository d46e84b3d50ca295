#include "engine/shell/LegacyEmailBody.h"

#include "common/logging/ZPLoggerSupport.h"
#include "common/utility/ZPUtilityBase.h"

#include <QLocale>

namespace LegacyEmailBody {

namespace {

const QString kGap = QStringLiteral("        \n");
const QString kLowBattery = QStringLiteral("Backup has been skipped due to low battery");
const QString kFilesFailed =
    QStringLiteral(" completed, one or more files could not be backed up. Please check the log file");

QString when(const QDateTime &time)
{
    return QLocale::c().toString(time, QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
}

} // namespace

Body compose(const Facts &f, const Language &L)
{
    const auto text = [&L](const char *pattern, const QVariantList &args = {}) {
        return ZPLoggerSupport::stringWithFormat(L(QString::fromUtf8(pattern)), args);
    };
    Body out;
    QString &b = out.text;
    b += kGap;
    b += text("Dear %@ User (%@),\n", {f.applicationName, f.account}) + kGap;
    b += text("Computer Name : %@\n", {f.machineName}) + QStringLiteral("\n");
    b += (f.localBackup ? text("Backup set : LocalBackupSet\n") : text("Backup set : OnlineBackupSet\n")) +
         QStringLiteral("\n");

    if (f.quotaExceeded && f.limitedAccount && f.status == kLowBattery) {
        b += f.restore ? text("Restore scheduled at time : %@   \n", {when(f.scheduleTime)})
                       : text("Backup scheduled at time : %@   \n", {when(f.scheduleTime)});
    } else {
        QString reason = f.status;
        if (reason == QLatin1String("network Error"))
            reason = QStringLiteral(" Unable to establish connection with the server.");
        else if (reason == QLatin1String("encryption verification failed"))
            reason = QStringLiteral("[Unable to continue the backup operation. Reason : encryption verification failed]");
        if (f.restore)
            b += text("Restore scheduled at time : %@   %@\n", {when(f.scheduleTime), L(reason)});
        else
            b += text("Backup scheduled at time : %@   %@\n",
                      {when(f.scheduleTime), L(QStringLiteral("\n%1").arg(reason))});
        b += kGap;
        if (f.status == QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been canceled.")
                            .arg(f.currentAccount))
            b += kGap + text("Contact %@ support to re-activate your account.", {f.applicationName}) + kGap;
        b += kGap;
        if (f.startTime.isValid() && f.validUser) {
            b += f.restore ? text("Restore Start Time : %@ \n", {when(f.startTime)})
                           : text("Backup Start Time : %@ \n", {when(f.startTime)});
            b += f.restore ? text("Restore End Time : %@ \n", {when(f.finishTime)})
                           : text("Backup End Time : %@ \n", {when(f.finishTime)});
        }
    }
    b += kGap;

    if (f.quotaExceeded) {
        if (f.limitedAccount)
            b += text("You have exceeded the allocated quota limit. For further backups you have to upgrade your "
                      "account.");
    } else if (f.validUser && (f.countsPending || f.totalCount > 0)) {
        out.countsWritten = true;
        if (f.totalCount >= 0)
            b += f.restore ? text("Files considered for restore : %d \n", {f.totalCount})
                           : text("Files considered for backup: %d \n", {f.totalCount});
        if (f.restore) {
            b += text("Files already present in the restore location: %d \n", {f.inSyncCount});
        } else if (f.localBackup) {
            const qint64 unreported = f.totalCount - f.successCount - f.failureCount;
            if (unreported > 0 && !f.cleanupCalledOnce) {
                out.localSyncDifference = unreported;
                b += text("Files already present in your account: %ld \n", {f.filesInSync});
            } else {
                b += text("Files already present in your account: %d \n", {f.inSyncCount});
            }
        } else {
            b += f.inSyncCount != 0 && f.accountType == 0
                     ? text("Files already present* in your account: %d \n", {f.inSyncCount})
                     : text("Files already present in your account: %d \n", {f.inSyncCount});
        }
        if (f.successCount >= 0)
            b += f.restore ? text("Files restored now: %d \n", {f.successCount})
                           : text("Files backed up now: %d Size: %@ \n",
                                  {f.successCount, ZPUtilityBase::formatedFileSizeAsString(f.backedUpBytes)});
        if (f.failureCount != 0 && f.failureCount <= f.totalCount)
            b += f.restore ? text("Files failed to restore: %d \n", {f.failureCount})
                           : text("Files failed to backup: %d \n", {f.failureCount});
        if (f.accountType == 0 && f.inSyncCount > 0 && !f.restore && !f.localBackup)
            b += QStringLiteral("\n* If files are in Trash, they may be restored directly to the account if the "
                                "files match your backup set items during backup. These files will be included in "
                                "the 'Files already present' count.\n");
    }
    if (f.volumesEjected)
        b += QStringLiteral("\nNOTE:  Files / folders may not be considered for backup if the selected drives are "
                            "disconnected.");
    if (f.shuttingDown) {
        b += text("You have selected full power shutdown option, now Mac is shutting down.");
        out.shutdownWritten = true;
    }
    b += kGap + kGap;
    b += text("Regards, \n");
    b += text("%@ Support \n", {f.applicationName});
    b += text("Version : %@\n", {f.version});
    b += text("Release Date : %@", {f.releaseDate});
    if (!f.limitedAccount && f.status == kFilesFailed)
        b += text(" Error Log \n") + QStringLiteral(" \n \n \n") + f.errorLogTail;
    b += QStringLiteral(" \n \n \n");
    return out;
}

} // namespace LegacyEmailBody
