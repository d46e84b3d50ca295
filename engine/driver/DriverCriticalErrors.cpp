#include "engine/driver/DriverCriticalErrors.h"

#include <QStringList>

std::optional<DriverCriticalErrors::Outcome> DriverCriticalErrors::classify(const QString &text, const QString &account,
                                                                             bool continuousRun)
{
    static const QStringList critical = {
        QStringLiteral("account has been cancelled"), QStringLiteral("account has been expired"),
        QStringLiteral("password mismatch"),          QStringLiteral("account has been blocked"),
        QStringLiteral("Invalid device id"),          QStringLiteral("failed to get the device information"),
        QStringLiteral("encryption verification failed"), QStringLiteral("account is under maintenance"),
        QStringLiteral("device is deleted/removed."), QStringLiteral("protocol version mismatch")};
    bool any = false;
    for (const QString &phrase : critical)
        any = any || text.contains(phrase);
    if (!any)
        return std::nullopt;

    Outcome outcome;
    if (text.contains(QLatin1String("account has been cancelled"))) {
        outcome.reason = QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been canceled.").arg(account);
    } else if (text.contains(QLatin1String("account has been expired"))) {
        outcome.reason = QStringLiteral("Unable to connect to the server.\nReason: Account has been expired.");
    } else if (text.contains(QLatin1String("account is under maintenance"))) {
        outcome.underMaintenance = true;
        outcome.reason = QStringLiteral("Unable to perform backup operation.\nReason: Account is under maintenance.");
    } else if (text.contains(QLatin1String("account has been blocked"))) {
        outcome.reason = continuousRun
            ? QStringLiteral("The Continuous Backup has failed. Reason: Your account has been blocked. Contact your Administrator.")
            : QStringLiteral("The scheduled backup has failed. Reason: Your account has been blocked. Contact your Administrator.");
    } else if (text.contains(QLatin1String("password mismatch"))) {
        outcome.passwordMismatch = true;
        outcome.reason = QStringLiteral("Unable to login to account '%1'.\nReason: Password mismatch.").arg(account);
    } else if (text.contains(QLatin1String("protocol version mismatch"))) {
        outcome.reason = QStringLiteral("Unable to perform backup operation.\nReason: Protocol version mismatch.");
    }
    const bool deviceUnknown =
        text.contains(QLatin1String("Invalid device id")) || text.contains(QLatin1String("failed to get the device information"));
    if (deviceUnknown)
        outcome.reason = QStringLiteral("Unable to perform backup operation.Please Re-Login.\nReason: Failed to get the device information");
    if (text.contains(QLatin1String("encryption verification failed")))
        outcome.reason = QStringLiteral("Unable to perform backup operation.\nReason: encryption verification failed");
    if (text.contains(QLatin1String("device is deleted/removed.")))
        outcome.reason = QStringLiteral("Unable to perform backup operation.Please Re-Login.\nReason: Device is deleted/removed");
    // Each phrase present tells the applications its own message.
    if (text.contains(QLatin1String("encryption verification failed")))
        outcome.clientMessages << QStringLiteral("IncorrectEncryptionKey");
    if (deviceUnknown)
        outcome.clientMessages << QStringLiteral("InvalidDeviceId");
    if (text.contains(QLatin1String("device is deleted/removed.")))
        outcome.clientMessages << QStringLiteral("DeviceIsDeleted");
    static const QStringList keepLog = {
        QStringLiteral("@ERROR: account has been blocked"), QStringLiteral("password mismatch"),
        QStringLiteral("@ERROR: account has been cancelled"), QStringLiteral("Invalid device id"),
        QStringLiteral("failed to get the device information"), QStringLiteral("encryption verification failed"),
        QStringLiteral("device is deleted/removed.")};
    for (const QString &phrase : keepLog)
        outcome.keepsContinuousLog = outcome.keepsContinuousLog || text.contains(phrase);
    return outcome;
}

QString DriverCriticalErrors::passwordMismatchMessage(bool restore, bool localBackup)
{
    if (restore)
        return QStringLiteral("Unable to perform the restore operation. Reason: Password mismatch.");
    if (localBackup)
        return QStringLiteral("Unable to perform the local backup operation. Reason: Password mismatch.");
    return QStringLiteral("Unable to perform the backup operation. Reason: Password mismatch.");
}
