#include "engine/shell/LegacyJobOutcome.h"

#include "engine/legacy/LegacyJobStatus.h"

#include "engine/shell/ReportSupport.h"

#include "common/script/ScriptController.h"

#include <QStringList>

#include <initializer_list>
#include <optional>

namespace LegacyJobOutcome {

namespace {

const QString kSkippedOnBattery = QStringLiteral("Backup has been skipped due to low battery");
const QString kEjectedVolume = QStringLiteral(
    "Unable to perform scheduled local backup as destination volume has been ejected or lack proper "
    "permissions. Please choose another volume.");

bool containsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts) {
        if (text.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

} // namespace

int findOperationStatus(qint32 failures, qint32 successes, bool connectionError, int allowedPercent)
{
    return LegacyJobStatus::operationStatus(failures, successes, connectionError, allowedPercent);
}

QString reportedText(const QString &statusText)
{
    return statusText == QLatin1String("network Error") ? QStringLiteral("Unable to establish connection with the server.")
                                                        : statusText;
}

QString batteryCancelledText(const QString &statusText, qint32 frequency, qint32 backupType, bool batteryStopped)
{
    if (batteryStopped && (frequency == 2 || frequency == 5) && (backupType == 0 || backupType == 1) &&
        statusText == QLatin1String(" The scheduled backup has been cancelled."))
        return QStringLiteral("Backup operation has been cancelled due to low battery");
    return statusText;
}

QString statusWord(const QString &statusText, int operationStatus, bool diskEjected, bool unauthorized)
{
    const QString s = reportedText(statusText);
    const QString failure = QStringLiteral("Failure");
    if (containsAny(s, {"Connection Failed", "under maintenance", "Quota Exceeded", "exceeded the allocated quota limit",
                        "Unable to establish connection", "interactive backup is in progress",
                        "Download and install the latest version", "there are no items found in the Backup set",
                        "Password mismatch", "Restore location does not exist"}) ||
        s.contains(kEjectedVolume) || s.isEmpty() ||
        s == QLatin1String("The scheduled backup has failed. Reason: Your account has been blocked. Contact your "
                           "Administrator.") ||
        s == QLatin1String("The Continuous Backup has failed. Reason: Your account has been blocked. Contact your "
                           "Administrator.") ||
        (s.contains(QLatin1String("has been canceled")) && s.contains(QLatin1String("Account"))) ||
        containsAny(s, {"Failed to get the device information", "device is deleted/removed.",
                        "encryption verification failed"}) ||
        diskEjected || unauthorized)
        return failure;
    if (containsAny(s, {"cancelled", "Backup stopped due to cut-off time"}))
        return QStringLiteral("Cancelled");
    if (operationStatus == 0)
        return QStringLiteral("Success");
    return operationStatus == 1 ? QStringLiteral("Success*") : failure;
}

QString statusElement(const QString &statusText, const QString &word, bool localBackup, qint32 totalFiles,
                      bool diskEjected)
{
    const QString s = reportedText(statusText);
    if (s == kSkippedOnBattery)
        return QStringLiteral("Cancelled");
    const bool backed = (localBackup && s.contains(QLatin1String("has been canceled"))) ||
                        containsAny(s, {"Failed to get the device information", "device is deleted/removed.",
                                        "encryption verification failed", "there are no items found in the Backup se",
                                        "Password mismatch"}) ||
                        totalFiles != 0 || s.contains(kEjectedVolume) || diskEjected;
    return backed ? word : QStringLiteral("--");
}

QString keptStatusWord(const QString &statusText, const QString &word, qint32 totalFiles, bool diskEjected)
{
    const QString s = reportedText(statusText);
    QString kept = word;
    if (totalFiles == 0 && !diskEjected && !s.contains(kEjectedVolume) && !s.contains(kSkippedOnBattery) &&
        !containsAny(s, {"there are no items found in the Backup se", "Password mismatch",
                         "Failed to get the device information", "device is deleted/removed.",
                         "encryption verification failed"}))
        kept.clear();
    if (s == kSkippedOnBattery)
        kept = QStringLiteral("Cancelled");
    return kept;
}

QString statusCode(const QString &word, bool localBackup)
{
    const QString code = word.startsWith(QLatin1String("Success"))     ? QStringLiteral("0")
                         : word.startsWith(QLatin1String("Cancelled")) ? QStringLiteral("2")
                                                                       : QStringLiteral("1");
    return code + (localBackup ? QStringLiteral("_1") : QStringLiteral("_0"));
}

bool shouldSendEmail(int emailSwitch, int notifyCode, int operationStatus, bool diskEjected, qint32 totalFiles)
{
    if (emailSwitch == 0)
        return false;
    if (notifyCode == 0)
        return true;
    return notifyCode == 1 && (operationStatus == 2 || diskEjected || totalFiles == 0);
}

QString emailAddresses(const QString &addresses)
{
    QString result = addresses;
    result.replace(QLatin1Char(';'), QLatin1Char(','));
    result.replace(QLatin1Char(' '), QLatin1Char(','));
    return result;
}

QString subjectTag(const QString &word, int operationStatus, bool diskEjected)
{
    if (operationStatus == 2 || word == QLatin1String("Failure") || diskEjected)
        return QStringLiteral("[Failed Backup]");
    if (word == QLatin1String("Cancelled"))
        return QStringLiteral("[Backup Cancelled]");
    if (operationStatus == 0 || word == QLatin1String("Success"))
        return QStringLiteral("[Successful Backup]");
    if (word == QLatin1String("Success*") || operationStatus == 1)
        return QStringLiteral("[Successful Backup*]");
    return {};
}

QString subject(JobKind kind, const QString &account, qint32 successes, qint32 totalFiles, qint32 filesInSync,
                const QString &tag)
{
    if (kind == JobKind::Restore)
        return QStringLiteral("Restore Status Report [%1]").arg(account);
    const bool local = kind == JobKind::LocalBackup;
    if (successes != 0 && successes <= totalFiles - filesInSync && filesInSync < totalFiles)
        return (local ? QStringLiteral("Local Backup Status Report [%1] [Backed up file(s): %2 of %3] %4")
                      : QStringLiteral("Backup Status Report [%1] [Backed up file(s): %2 of %3] %4"))
            .arg(account, QString::number(successes), QString::number(totalFiles), tag);
    return (local ? QStringLiteral("Local Backup Status Report [%1]")
                  : QStringLiteral("Backup Status Report [%1]"))
        .arg(account);
}

QByteArray emailForm(const QString &addresses, const QString &subject, const QString &content)
{
    const auto escaped = [](const QString &value) { return ScriptController::formValue(value); };
    return QStringLiteral("EMAIL=%1&SUBJECT=%2&CONTENT=%3")
        .arg(escaped(addresses), escaped(subject), ReportSupport::replcaeSpecialCharacters(content))
        .toUtf8();
}

} // namespace LegacyJobOutcome

namespace LegacyJobOutcome {

namespace {

// One reason told by the job's kind: restore, local backup or online backup.
struct KindTexts {
    const char *restore;
    const char *local;
    const char *online;
};

QString byKind(const NotificationFacts &f, const KindTexts &texts)
{
    return QString::fromUtf8(f.restore ? texts.restore : f.localBackup ? texts.local : texts.online);
}

const KindTexts kCancelledTexts{
    "Unable to perform the restore operation. Reason: Operation has been cancelled.",
    "Unable to perform the local backup operation. Reason: Operation has been cancelled.",
    "Unable to perform the backup operation. Reason: Operation has been cancelled."};
const KindTexts kMaintenanceTexts{
    "Unable to perform the restore operation. Reason: Account is under maintenance.",
    "Unable to perform the local backup operation. Reason: Account is under maintenance.",
    "Unable to perform the backup operation. Reason: Account is under maintenance."};
const KindTexts kNoItemsTexts{
    "Unable to perform the restore operation. Reason: There are no items in the Restore "
    "set. Check the contents of the Restore set.",
    "Unable to perform the local backup operation. Reason: There are no items in the Backup "
    "set. Check the contents of the Backup set.",
    "Unable to perform the backup operation. Reason: There are no items in the Backup set. "
    "Check the contents of the Backup set."};
const KindTexts kPasswordTexts{"Unable to perform the restore operation. Reason: Password mismatch",
                               "Unable to perform the local backup operation. Reason: Password mismatch",
                               "Unable to perform the backup operation. Reason: Password mismatch"};

Notification error(const QString &message, bool cancelGroup = false)
{
    Notification n;
    n.kind = Notification::Kind::Error;
    n.errorMessage = message;
    n.cancelGroup = cancelGroup;
    return n;
}

const QString kEjectedDisk = QStringLiteral(
    "Backup failed since the selected disk for local backup was ejected. Kindly load the disk again to continue "
    "backups.");
const QString kBlocked =
    QStringLiteral("The scheduled backup has failed. Reason: Your account has been blocked. Contact your Administrator.");
const QString kUnexpected = QStringLiteral("Unable to continue the backup operation. Reason : Unexpected error.");

QString cutoffMessage(const NotificationFacts &f)
{
    return QStringLiteral("Backup stopped! Some files selected for backup may not have been backed up as the "
                          "operation stopped due to cut-off time (%1) set by you.")
        .arg(f.cutoffText);
}

std::optional<Notification> cancelled(const NotificationFacts &f, bool limited)
{
    if (!f.cancelled)
        return std::nullopt;
    if (f.restore)
        return error(byKind(f, kCancelledTexts), true);
    if (f.lowBattery)
        return error(f.localBackup
                         ? QStringLiteral("Unable to perform the local backup operation. Reason: Operation "
                                          "has been cancelled due to low battery")
                         : QStringLiteral("Unable to perform the backup operation. Reason: Operation has "
                                          "been cancelled due to low battery"),
                     true);
    if (!limited && f.statusText == kBlocked)
        return error(f.statusText);
    if (f.localBackup)
        return error(f.diskEjected ? kEjectedDisk : byKind(f, kCancelledTexts), true);
    return error(byKind(f, kCancelledTexts), true);
}

} // namespace

Notification desktopNotification(const NotificationFacts &f)
{
    if (f.quotaExceeded)
        return error(QStringLiteral(
            "You have exceeded the allocated quota limit. For further backups you have to upgrade your account."));
    const QString s = f.statusText;
    if (f.limitedAccount) {
        if (auto n = cancelled(f, true))
            return *n;
        // Only a restore misses its location: the text is the restore's whatever the kind.
        if (f.destinationNotFound)
            return error(QStringLiteral(
                "Unable to perform the restore operation. Reason: restore location does not exist."));
        if (f.underMaintenance)
            return error(byKind(f, kMaintenanceTexts));
        if (f.cutoff) {
            Notification n;
            n.kind = Notification::Kind::CutoffCounts;
            n.statusMessage = cutoffMessage(f);
            return n;
        }
        if (f.unauthorized)
            return error(kUnexpected);
        return {};
    }
    if (auto n = cancelled(f, false))
        return *n;
    if (f.destinationNotFound)
        return error(QStringLiteral(
            "Unable to perform the restore operation. Reason: Restore location does not exist."));
    if (s == kBlocked)
        return error(s);
    if (f.underMaintenance)
        return error(byKind(f, kMaintenanceTexts));
    if (f.cutoff)
        return error(cutoffMessage(f));
    if (f.backupSetNil)
        return error(byKind(f, kNoItemsTexts));
    if (s.contains(QLatin1String("Password mismatch."))) {
        Notification n = error(byKind(f, kPasswordTexts));
        n.toEveryMonitor = true;
        return n;
    }
    if (s == QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been canceled.").arg(f.account) ||
        s == QStringLiteral("Unable to perform the local backup operation.\nReason: Account '%1' has been canceled.")
                 .arg(f.account)) {
        Notification n = error(s);
        n.shouldDisplayUpgradeOff = true;
        return n;
    }
    if (s == QLatin1String("Unable to perform backup operation.Please Re-Login.\nReason: Failed to get the device "
                           "information") ||
        s == QLatin1String("device is deleted/removed.") ||
        s == QLatin1String("Unable to perform scheduled local backup as database re-indexing is in progress.") ||
        s == kEjectedVolume || s.isEmpty() || s == kSkippedOnBattery)
        return error(s);
    if (s.contains(QLatin1String("encryption verification failed")))
        return error(
            QStringLiteral("Unable to perform the Backup operation. Reason : Private encryption key verification has failed."));
    if (f.diskEjected)
        return error(kEjectedDisk);
    if (f.unauthorized)
        return error(kUnexpected);
    if (s.contains(QLatin1String("account has been expired"), Qt::CaseInsensitive))
        return error(QStringLiteral("Unable to perform the backup operation. Reason: Account has been expired."));
    Notification n;
    n.kind = Notification::Kind::Counts;
    return n;
}

} // namespace LegacyJobOutcome
