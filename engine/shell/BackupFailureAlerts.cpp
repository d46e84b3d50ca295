#include "engine/shell/BackupFailureAlerts.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/BackupFailureRecord.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/platform/MachineIdentity.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>
#include <QStringEncoder>
#include <QUrl>
#include <QUrlQuery>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

const QByteArray kBoundary = "0xKhTmLbOuNdArY";
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString configuredPath(const QString &key, const QString &argument = QString())
{
    QString value = ZPLocalizedString(key);
    if (!argument.isNull())
        value.replace(QLatin1String("%@"), argument);
    return StandardPath::standardize(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Failure alerts

QVariantMap BackupFailureAlerts::readRecord(const QuarvelScheduleItem &item) const
{
    return mSettings.readRecord ? mSettings.readRecord(item.profileName(), item.quarvelUserName()) : QVariantMap();
}

bool BackupFailureAlerts::writeRecord(const QuarvelScheduleItem &item, const QVariantMap &record) const
{
    if (mSettings.writeRecord && mSettings.writeRecord(item.profileName(), item.quarvelUserName(), record))
        return true;
    trace(QStringLiteral("The backup failure record of %1 is not written").arg(item.quarvelUserName()));
    return false;
}

void BackupFailureAlerts::send(const QString &profile, const QVariantMap &details, int tag) const
{
    if (!mSettings.sendToMonitor) {
        trace(QStringLiteral("No monitor to show the alert of %1").arg(profile));
        return;
    }
    mSettings.sendToMonitor(profile,
                            {{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
                             {QStringLiteral("data"), details}},
                            tag);
}

void BackupFailureAlerts::writeBackupFailureCountToFile(const QuarvelScheduleItem &item, const QString &text)
{
    const QString account = item.quarvelUserName();
    const QVariantMap record = readRecord(item);
    const bool running = record.contains(QStringLiteral("ScheduleTime"));
    const QDateTime now = mSettings.clock();
    const std::optional<QVariantMap> next = BackupFailureRecord::updated(record, item.scheduleTime(), account, text, now);
    if (!next || !writeRecord(item, *next))
        return;
    if (running)
        trace(QStringLiteral("SBFN:%1  Writen to file.\n")
                  .arg(BackupFailureRecord::daysSince(record.value(QStringLiteral("ScheduleTime")), now)));
    else if (text != BackupFailureRecord::kSuccessText)
        trace(QStringLiteral("SBFN schedule time written to file:%1\n").arg(item.scheduleTime().toString(kDateFormat)));
}

void BackupFailureAlerts::checkBackupFailurNotification(const QuarvelScheduleItem &item)
{
    if (item.scheduleType() != 0 || item.backupType() != 0)
        return;
    const QString account = item.quarvelUserName();
    QVariantMap record = readRecord(item);
    if (record.isEmpty())
        return;
    const QDateTime now = mSettings.clock();
    const std::optional<qint64> days = BackupFailureRecord::dueAlert(
        record, account, mSettings.threshold ? mSettings.threshold(account) : 0,
        mSettings.consoleUserPresent && mSettings.consoleUserPresent(),
        mSettings.adminNotifications && mSettings.adminNotifications(account), now,
        [](qint64 failed, qint64 succeeded) {
            trace(QStringLiteral("Backup lastfailed Time:%1\n").arg(failed));
            trace(QStringLiteral("Backup lastSuccessTime:%1\n").arg(succeeded));
        });
    if (!days)
        return;
    if (!writeRecord(item, record))
        return;
    initializeBackupFailuerWindowDetails(item, *days, record.value(QStringLiteral("BackupFailureMsg")).toString());
}

void BackupFailureAlerts::initializeBackupFailuerWindowDetails(const QuarvelScheduleItem &item, qint64 days,
                                                               const QString &text)
{
    trace(QStringLiteral("Send Show Desktop Notification for %1 days \n").arg(days));
    const QString account = item.quarvelUserName();
    mBackupFailedUserName = account;
    QVariantMap details = mSettings.notificationDetails ? mSettings.notificationDetails(account) : QVariantMap();
    details.insert(QStringLiteral("ErrorMessage"),
                   BackupFailureRecord::alertMessage(days, account, text,
                                                     mSettings.accountCancelled && mSettings.accountCancelled(account)));
    send(item.profileName(), details, 2012);
}

void BackupFailureAlerts::displayNoScheduledJobsAlert(const QString &account, const QString &profile)
{
    mBackupFailedUserName = account;
    QVariantMap details = mSettings.notificationDetails ? mSettings.notificationDetails(account) : QVariantMap();
    if (mSettings.accountCancelled && mSettings.accountCancelled(account)) {
        // Not while an administrator has silenced the account's desktop notices.
        if (mSettings.adminNotifications && mSettings.adminNotifications(account))
            return;
        details.insert(QStringLiteral("ErrorMessage"),
                       QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been canceled.")
                           .arg(account));
        details.insert(QStringLiteral("shouldDisplayUpgrade"), 0);
        send(profile, details, 1);
        return;
    }
    // The engine shows no window of its own: the monitor shows the reminder.
    details.insert(QStringLiteral("ErrorMessage"),
                   QStringLiteral("\nUser: '%1'\n\nYou have not scheduled any backup jobs. To protect your data "
                                  "automatically, we recommend you to schedule your important files/folder for "
                                  "backup.")
                       .arg(account));
    details.insert(QStringLiteral("Title"), QStringLiteral("Quarvel Username : %1").arg(account));
    // The account the monitor's failure window names, its schedule link and its error report.
    details.insert(QStringLiteral("BackupFailedUserName"), account);
    send(profile, details, 1);
}

bool BackupFailureAlerts::isScheduleExistForBackupFailedUser(const QString &account) const
{
    const auto items = QuarvelScheduleFile(mSettings.scheduleFile, mSettings.scheduleProfile).read();
    if (!items)
        return false;
    for (const QuarvelScheduleItem &item : *items)
        if (item.quarvelUserName() == account)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Error report

QString ErrorReport::validationError(const Fields &fields)
{
    if (!ZPUtilityBase::isEmailID(fields.email))
        return fields.email.isEmpty() ? QStringLiteral("Enter an email address ")
                                      : QStringLiteral("Provide a valid email address");
    if (fields.message.trimmed().isEmpty())
        return QStringLiteral("Enter your feedback/query.");
    return QString();
}

QStringList ErrorReport::engineLogs()
{
    const auto log = [](const char *key) {
        return ZPLogger::getUTT8StringFromFile(configuredPath(QLatin1String(key)));
    };
    const QString interactive = log("InteractiveTraceFilePath");
    return {log("ScheduledBackupLog"),       interactive,
            interactive,                     log("AppInterfaceTraceFilePath"),
            log("ScheduleTraceFilePath"),    log("DaemonTraceFilePath"),
            log("DeduplicationTraceFilePath"), log("MonitorTraceFilePath"),
            log("InteractiveSessionLog")};
}

QString ErrorReport::composeText(const Fields &fields, const QStringList &logs)
{
    const QVariantMap info =
        PropertyList::readDictionary(MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")));
    QString text = QStringLiteral("<<< USER FEEDBACK FROM QUARVEL version %1 >>>\n")
                       .arg(info.value(QStringLiteral("CFBundleVersion")).toString());
    text += QStringLiteral("User's Operating System: %1 \n").arg(QStringLiteral("Linux"));
    text += QStringLiteral("OS Version: %1\n").arg(MachineIdentity::systemVersion());
    text += QStringLiteral("Computer Name: %1\n").arg(MachineIdentity::computerName());
    text += QStringLiteral("Quarvel Username: %1 \n").arg(fields.userName);
    const QVariantMap map = ProfileAccountFiles::dictionary(QStringLiteral("UserDetailsPath"), {}, fields.userName);
    if (!map.isEmpty()) {
        const auto megabytes = [&](const char *key) {
            return decryptedString(map.value(QLatin1String(key)).toString()).toDouble();
        };
        text += QStringLiteral("User's Quota: %1 MB\n").arg(megabytes("TOTALQUOTASIZE"), 0, 'f', 0);
        text += QStringLiteral("User's Used Space: %1 MB\n").arg(qMax(0.0, megabytes("USEDQUOTASIZE")), 0, 'f', 0);
    }
    text += QStringLiteral("User's e-mail address: (%1) \n").arg(fields.email);
    text += QStringLiteral("User's Contact Phone Number: (%1) \n").arg(fields.phone);
    text += QStringLiteral("TroubleTicketNumber(if any) : (%1) \n").arg(fields.ticket);
    text += QStringLiteral("\nUser 's technical issues/comments/suggestions:\n\n") + fields.message + QLatin1Char('\n');
    static const char *const headers[] = {"-------------- Daemon Session Log ----------\n",
                                          "-------------- Interactive Trace Log ----------\n",
                                          "-------------- Backup  Log ----------\n",
                                          "-------------- AppInterface Trace Log ----------\n",
                                          "-------------- Schedule Trace Log ----------\n",
                                          "-------------- Daemon Trace Log ----------\n",
                                          "-------------- Enumeration Trace Log ----------\n",
                                          "-------------- Monitor Trace Log ----------\n",
                                          "-------------- Interactive Session Log ----------\n"};
    for (int i = 0; i < 9; ++i)
        text += QLatin1String(headers[i]) + QLatin1Char('\n') + logs.value(i) + QStringLiteral("\n\n");
    text += QStringLiteral("Release Date : %1\n").arg(info.value(QStringLiteral("ReleaseDate")).toString());
    text += QString(96, QLatin1Char('*')) + QLatin1Char('\n');
    return text;
}

QByteArray ErrorReport::multipartBody(const QString &text)
{
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    QByteArray body = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"errorreport\"\r\n\r\n";
    body += QByteArray(utf16(text));
    body += "\r\n--" + kBoundary + "--\r\n";
    return body;
}

bool ErrorReport::send(const Fields &fields, const QString &text)
{
    trace(QStringLiteral("Start of sendErrorReport: In SchedulerController"));
    if (!DomainResponseHandler::isValidResponse()) {
        trace(QStringLiteral("Prxoy Failure:Failed to send error report"));
        return false;
    }
    QUrl url(ZPLocalizedString(QStringLiteral("AccountServerURL")));
    url.setPath(QStringLiteral("/cgi-bin/Notify_unicode"));
    const auto escaped = [](const QString &value) { return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value); };
    url.setQuery(QStringLiteral("EMAIL=%1&SUBJECT=%2&user_email=%3")
                     .arg(escaped(ZPLocalizedString(QStringLiteral("SupportEmailAddress"))), escaped(fields.subject),
                          escaped(fields.email)),
                 QUrl::StrictMode);
    URLRequest request(url);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(kBoundary),
                     QStringLiteral("Content-Type"));
    request.setHTTPBody(multipartBody(text));
    SynchronousWrapper connection;
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
    URLError error;
    connection.sendSynchronousRequest(request, &error);
    if (!error.isNull()) {
        trace(QStringLiteral("Report couldn't be sent successfully.Try again"));
        return false;
    }
    return true;
}
