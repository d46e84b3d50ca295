#include "engine/legacy/LegacyJobSessionFiles.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelBandwidthThrottleSettings.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDate>

bool LegacyJobSessionFiles::open(const QString &sessionFolder, bool restore, const QString &profile)
{
    mPath.clear();
    mErrorSuffix = QStringLiteral("_info");
    if (sessionFolder.isEmpty())
        return false;
    const QString folder = sessionFolder + (restore ? QStringLiteral("/Restore") : QStringLiteral("/Backup"));
    if (!QuarvelOperationFileAccess::makeFolder(folder, profile)) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The session log folder %1 could not be made").arg(folder), true);
        return false;
    }
    const QString path = folder + QLatin1Char('/') + ZPUtilityBase::getLogTime();
    if (!QuarvelOperationFileAccess::replaceFile(path, QByteArray(), profile)) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The session log %1 could not be written").arg(path), true);
        return false;
    }
    mPath = path;
    mProfile = profile;
    return true;
}

bool LegacyJobSessionFiles::openContinuous(const QString &sessionFolder, const QString &account, const QString &profile)
{
    mPath.clear();
    if (sessionFolder.isEmpty())
        return false;
    const QString folder = sessionFolder + QStringLiteral("/Backup");
    if (!QuarvelOperationFileAccess::makeFolder(folder, profile)) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The session log folder %1 could not be made").arg(folder), true);
        return false;
    }
    const QString path = folder + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral(" MM-dd-yyyy"));
    const QString header = QStringLiteral("--------------------------------------------------\n") +
                           QStringLiteral("%1 Version: %2\n")
                               .arg(ZPUtilityBase::applicationName(),
                                    ZPLocalizedString(QStringLiteral("CFBundleVersion"))) +
                           QStringLiteral("Continuous Backup\n") + QStringLiteral("Username: %1\n").arg(account) +
                           QStringLiteral("Start Time: %1\n").arg(ZPUtilityBase::getSessionLogTime());
    if (!QuarvelOperationFileAccess::appendBytes(path, header.toUtf8(), profile)) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The session log %1 could not be written").arg(path), true);
        return false;
    }
    mPath = path;
    mErrorSuffix = QStringLiteral("_error");
    mProfile = profile;
    return true;
}

void LegacyJobSessionFiles::append(const QString &path, const QString &text)
{
    if (mPath.isEmpty())
        return;
    QString line = text;
    if (!line.endsWith(QLatin1Char('\n')))
        line += QLatin1Char('\n');
    (void)QuarvelOperationFileAccess::appendBytes(path, line.toUtf8(), mProfile);
}

void LegacyJobSessionFiles::log(const QString &text)
{
    append(mPath, text);
}

void LegacyJobSessionFiles::summary(const QString &text)
{
    append(mPath + QStringLiteral(".summary"), text);
}

void LegacyJobSessionFiles::error(const QString &text)
{
    append(mPath + mErrorSuffix, text);
}

QString LegacyJobSessionFiles::backupSummary(const Counts &c)
{
    QStringList lines;
    lines << QStringLiteral("Files considered for backup: %1").arg(c.considered);
    lines << (c.alreadyPresent > 0 && c.plainAccount
                  ? QStringLiteral("Files already present* in your account: %1").arg(c.alreadyPresent)
                  : QStringLiteral("Files already present in your account: %1").arg(c.alreadyPresent));
    lines << QStringLiteral("Files backed up now: %1, Size: %2")
                 .arg(c.done)
                 .arg(ZPUtilityBase::formatedFileSizeAsString(c.bytes));
    if (c.failed > 0)
        lines << QStringLiteral("Files failed to backup: %1").arg(c.failed);
    if (c.alreadyPresent >= 1 && c.plainAccount)
        lines << QStringLiteral(
            "\n\n* If files are in Trash, they may be restored directly to the account if the files match your "
            "backup set items during backup. These files will be included in the 'Files already present' count.");
    return lines.join(QLatin1Char('\n'));
}

QString LegacyJobSessionFiles::restoreSummary(const Counts &c, bool withFailures)
{
    QStringList lines;
    lines << QStringLiteral("Files considered for restore: %1").arg(c.considered);
    lines << (c.localDevice ? QStringLiteral("Files already present in your device: %1")
                            : QStringLiteral("Files already present in the restore location: %1"))
                 .arg(c.alreadyPresent);
    lines << QStringLiteral("Files restored now: %1").arg(c.done);
    if (withFailures && c.failed != 0)
        lines << QStringLiteral("Files failed to restore: %1").arg(c.failed);
    return lines.join(QLatin1Char('\n'));
}

QString LegacyJobSessionFiles::fileLine(const QVariantMap &record, const QString &sessionTime)
{
    const QString mode = record.value(QStringLiteral("tansferMode")).toString();
    if (record.value(QStringLiteral("fileTransferedStatus")).toString() != QLatin1String("Done") ||
        mode == QLatin1String("[Sync File]"))
        return {};
    return QStringLiteral(" %1 [%2] File: %3 File size: %4")
        .arg(mode, sessionTime.toUpper(), record.value(QStringLiteral("filename")).toString(),
             record.value(QStringLiteral("filesize")).toString());
}

bool LegacyJobSessionFiles::isMissingFileError(const QString &text)
{
    return text.contains(QLatin1String("Reason: No such file or directory")) ||
           text.contains(QLatin1String("Reason: Path not Found"));
}

QStringList LegacyJobSessionFiles::throttleLines(const QString &account, const QString &profile)
{
    QStringList lines;
    const QVariantMap throttle = QuarvelBandwidthThrottleSettings::settings(account, profile);
    if (throttle.value(QStringLiteral("EnableBandwidthThrottleKey")).toBool())
        lines << QStringLiteral("\nThrottle Value: [Mac in use: %1] [Mac not in use: %2]\n")
                     .arg(throttle.value(QStringLiteral("BandwidthThrottleAutoPauseKey")).toString(),
                          throttle.value(QStringLiteral("BandwidthThrottleForIdleKey")).toString());
    lines << QStringLiteral("\nCurrent bandwidth throttle value: %1\n")
                 .arg(QuarvelBandwidthThrottleSettings::currentValue(account, profile));
    return lines;
}
