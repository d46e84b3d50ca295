#include "engine/scheduler/ScheduleReports.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ProfileQuotaFiles.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/ScheduleNotificationFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "engine/operations/QuarvelLogsDataModel.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/script/ScriptController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>
#include <QUrl>

#include <cmath>

namespace {

constexpr long kMessageTag = 1;
constexpr int kCancelledAccountMailLimit = 5;

void daemonTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, true);
}

void interactiveTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(message, true);
}

QString format(const QString &pattern, const QVariantList &args)
{
    return ZPLoggerSupport::stringWithFormat(pattern, args);
}

// An account-wide path of the table; "~" paths are the console user's.
QString accountPath(const QString &key, const QString &user)
{
    QString value = ZPLocalizedString(key);
    if (value.startsWith(QLatin1Char('~')))
        value = SystemLocations::expandTildeForProfile(value, ConsoleUser::currentConsoleUserName());
    return StandardPath::standardize(format(value, {user}));
}

// A file of the console user's home, read as that profile's own (never through a link).
QString readText(const QString &path)
{
    const ProfileFiles::Content content =
        ProfileFiles::read(path, ConsoleUser::currentConsoleUserName(), 4096);
    return content.ok() ? QString::fromUtf8(content.bytes).trimmed() : QString();
}

// Writes a file of the console user's home with that user's rights.
bool writeConsoleUserFile(const QString &path, const QByteArray &bytes)
{
    return QuarvelOperationFileAccess::replaceFile(path, bytes, ConsoleUser::currentConsoleUserName(), 0644);
}

struct NotificationKeys {
    QString desktop;
    QString email;
    QString when;
    QString addresses;
};

std::optional<NotificationKeys> keysForDetailedType(qint32 detailed)
{
    switch (detailed) {
    case 0:
        return NotificationKeys{QStringLiteral("desktopNotfnState"), QStringLiteral("emailEnableState"),
                                QStringLiteral("notifyMe"), QStringLiteral("emailIDs")};
    case 1:
        return NotificationKeys{
            QStringLiteral("desktopNotfnState"), QStringLiteral("emailEnableStateOfNetworkDrive"),
            QStringLiteral("notifyMeOfNetworkDrive"), QStringLiteral("emailIDsOfNetworkDrive")};
    case 2:
        return NotificationKeys{QStringLiteral("desktopNotfnStateOfRestore"),
                                QStringLiteral("emailEnableStateOfRestore"),
                                QStringLiteral("notifyMeOfRestore"), QStringLiteral("emailIDsOfRestore")};
    case 8:
    case 9:
        return NotificationKeys{QStringLiteral("desktopNotfnState"),
                                QStringLiteral("emailEnableStateOfLocal"), QStringLiteral("notifyMeOfLocal"),
                                QStringLiteral("emailIDsOfLocal")};
    default:
        return std::nullopt;
    }
}

} // namespace

void installScheduleLogsController()
{
    QuarvelScheduleLogsController::setFactory([] { return std::make_shared<ScheduleReports>(); });
}

void ScheduleReports::setUserObject(const std::shared_ptr<QuarvelUserData> &user)
{
    std::lock_guard lock(mLock);
    mModels.user = user;
}

void ScheduleReports::setOperationStatsModel(const QuarvelCoreOperationStatsModel &stats)
{
    std::lock_guard lock(mLock);
    mModels.stats = stats;
}

void ScheduleReports::setOpDataModel(const std::shared_ptr<QuarvelOperationDataModel> &data)
{
    std::lock_guard lock(mLock);
    mModels.data = data;
}

void ScheduleReports::setErrorDataModel(const std::optional<QuarvelOperationErrorDataModel> &error)
{
    std::lock_guard lock(mLock);
    mModels.error = error;
}

void ScheduleReports::setLogsDataModel(const std::shared_ptr<QuarvelLogsDataModel> &logs)
{
    std::lock_guard lock(mLock);
    mModels.logs = logs;
}

ScheduleReports::Models ScheduleReports::models() const
{
    std::lock_guard lock(mLock);
    Models copy = mModels;
    if (!copy.data)
        copy.data = std::make_shared<QuarvelOperationDataModel>();
    if (!copy.logs)
        copy.logs = std::make_shared<QuarvelLogsDataModel>();
    return copy;
}

QString ScheduleReports::userName() const
{
    const Models m = models();
    return m.user ? m.user->userName() : QString();
}

void ScheduleReports::createFilesAndDataForSchedulerNotificationWithCurrentOperationData()
{
    const Models m = models();
    if (m.error && m.error->errorCode() == 1001)
        writeConsoleUserFile(accountPath(QStringLiteral("AccountCanceledFilePath"), userName()),
                             QByteArray());
}

void ScheduleReports::showScheduleLogs(const QString &message, bool withDetails,
                                       bool shouldDisplayEmailNotification)
{
    showDesktopNotificationWithErrorMsg(message, withDetails);
    if (shouldDisplayEmailNotification)
        checkForEmailNotification();
}

QVariantMap ScheduleReports::notificationDetails() const
{
    const Models m = models();
    const QString profile = m.logs->profile();
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty())
        return {};
    QString value = ZPLocalizedString(QStringLiteral("NotificationDetailsFilePath"));
    value = value.startsWith(QLatin1Char('~')) ? home + value.mid(1) : format(value, {home});
    const QString path = StandardPath::standardize(format(value, {userName()}));
    return ProfileFiles::readDictionary(path, profile);
}

bool ScheduleReports::isBlockedByAdministrator() const
{
    const Models m = models();
    const QString profile = m.logs->profile();
    QString value = ZPLocalizedString(QStringLiteral("NotificationDetailsRootFilePath"));
    value = SystemLocations::expandTildeForProfile(value, profile);
    const QString path = StandardPath::standardize(format(value, {userName()}));
    return ProfileFiles::readDictionary(path, profile)
        .value(QStringLiteral("adminNotificationEnableState"))
        .toBool();
}

// ---------------------------------------------------------------------------------------------
// Desktop notification

int ScheduleReports::isBusinessUser(const QString &user)
{
    const QString plan = readText(accountPath(QStringLiteral("PlanFilePath"), user));
    const QString type = readText(accountPath(QStringLiteral("AccountTypeFilePath"), user));
    if (plan == QLatin1String("Business") || type == QLatin1String("true"))
        return 1;
    return plan == QLatin1String("Personal") ? 2 : 3;
}

QVariantMap ScheduleReports::constructDetailsforDesktopNotificationWindowForUser(const QString &user) const
{
    QVariantMap details{{QStringLiteral("Username"), user}};
    const QVariantMap quota = ProfileQuotaFiles::getQuotaDetailsForUser(user);
    const double used = quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble();
    const double total = quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble();
    // In the units of every other quota figure (the sidebar's, the monitor's own answer, the
    // engine's after an interactive run): one used space, one text.
    details.insert(QStringLiteral("UsedQuota"),
                   ZPUtilityBase::quotaUsedFormatedSizeAsString(quint64(used * 1048576.0)));
    details.insert(QStringLiteral("TotalQuota"),
                   ZPUtilityBase::quotaUsedFormatedSizeAsString(quint64(total * 1048576.0)));
    // No total quota (not known yet) reads as nothing used.
    const long percentage = total > 0 ? std::lround(float(used * 100.0 / total)) : 0;
    details.insert(QStringLiteral("PercentageQuota"), format(QStringLiteral("%ld"), {qint64(percentage)}));
    const int business = isBusinessUser(user);
    if (business == 1)
        details.insert(QStringLiteral("AccountType"), QStringLiteral("Business"));
    else if (business == 2)
        details.insert(QStringLiteral("AccountType"), QStringLiteral("Personal"));
    return details;
}

bool ScheduleReports::shouldShowDesktopNotification() const
{
    const Models m = models();
    if (isBlockedByAdministrator()) {
        daemonTrace(format(QStringLiteral("Desktop notification is blocked by Administrator for user %@"),
                           {userName()}));
        return false;
    }
    if (m.logs->LogsUpdateType() != 4) {
        if (const auto keys = keysForDetailedType(m.data->operationDetailedType())) {
            if (!ScheduleNotificationFiles::desktopNoticeWanted(notificationDetails(), m.data->operationDetailedType() == 2))
                return false;
        }
    }
    return ConsoleUser::currentConsoleUserName() != QLatin1String("loginwindow");
}

QVariantMap ScheduleReports::showDesktopNotificationWithErrorMsg(const QString &message, bool withDetails)
{
    if (!shouldShowDesktopNotification())
        return {};
    const Models m = models();
    QVariantMap data = constructDetailsforDesktopNotificationWindowForUser(userName());
    if (withDetails) {
        const QString count = QStringLiteral("%1");
        data.insert(QStringLiteral("SuccessCount"), count.arg(m.stats.fileCountSuccessForEngine()));
        data.insert(QStringLiteral("SyncFileCount"), count.arg(m.stats.fileCountSyncForEngine()));
        data.insert(QStringLiteral("TotalCount"), count.arg(m.stats.fileCountConsideredForEngine()));
        if (m.stats.fileCountFailureForEngine() != 0)
            data.insert(QStringLiteral("FailureCount"), count.arg(m.stats.fileCountFailureForEngine()));
        if (!m.logs->pathForDetailsLogFile().isEmpty())
            data.insert(QStringLiteral("SessionLogPath"), m.logs->pathForDetailsLogFile());
        // The next job's time, as the monitor shows it.
        QString next;
        const auto items =
            QuarvelScheduleFile(QuarvelScheduleFile::pathForProfile(m.logs->profile()), m.logs->profile()).read();
        if (items) {
            std::optional<qint64> smallest;
            const QDateTime now = QDateTime::currentDateTime();
            for (const QuarvelScheduleItem &item : *items) {
                if (item.frequency() == QuarvelScheduleItem::Immediate)
                    continue;
                const qint64 minutes = now.secsTo(item.scheduleTime()) / 60;
                smallest = smallest ? std::min(*smallest, minutes) : minutes;
            }
            for (const QuarvelScheduleItem &item : *items) {
                if (smallest && now.secsTo(item.scheduleTime()) / 60 == *smallest) {
                    next = item.scheduleTimeStringForNextSchedule();
                    break;
                }
            }
        }
        data.insert(QStringLiteral("NextScheduledItem"), next);
        QString error = m.logs->errorStr();
        if (error.startsWith(QLatin1Char('\n')))
            error = error.mid(1);
        if (!error.isEmpty())
            data.insert(QStringLiteral("ErrorMessage"), error);
        if (m.logs->status() == QLatin1String("Cancelled") || m.data->operationCancellationType() == 8)
            data.insert(QStringLiteral("ErrorMessage"), m.logs->finalStatusStr());
        switch (m.data->operationType()) {
        case 0:
            data.insert(QStringLiteral("isLocalBackup"), false);
            break;
        case 1:
            data.insert(QStringLiteral("isLocalBackup"), true);
            break;
        case 2:
        case 3:
            // A restore from the user's drive is a restore too: its note counts restored files.
            data.insert(QStringLiteral("ScheduledType"), QStringLiteral("Restore"));
            break;
        default:
            break;
        }
        data.insert(QStringLiteral("ShowDisableOption"), true);
    } else if (!message.isEmpty()) {
        if (m.logs->LogsUpdateType() != 4)
            data.insert(QStringLiteral("ShowDisableOption"), true);
        data.insert(QStringLiteral("ErrorMessage"), message);
    }
    if (m.data->operationStartType() != 2)
        UserDS::userDsObject()->sendDataTagToProfile(
            {{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
             {QStringLiteral("data"), data}},
            kMessageTag, m.logs->profile());
    return data;
}

// ---------------------------------------------------------------------------------------------
// E-mail report

void ScheduleReports::checkForEmailNotification()
{
    const Models m = models();
    const auto keys = keysForDetailedType(m.data->operationDetailedType());
    if (!keys)
        return;
    const QVariantMap settings = notificationDetails();
    const qint64 enabled = settings.value(keys->email).toLongLong();
    const qint64 when = settings.value(keys->when).toLongLong();
    QString addresses = settings.value(keys->addresses).toString();
    const bool mail =
        enabled != 0 && (when == 0 || (when == 1 && (m.logs->status() == QLatin1String("Failure") ||
                                                     m.stats.fileCountConsideredForEngine() == 0)));
    if (!mail)
        return;
    if (isBlockedByAdministrator()) {
        m.logs->setScheduleEmailLogString(format(
            QStringLiteral("Email notification is blocked by Administrator for user %@"), {userName()}));
        return;
    }
    if (addresses.trimmed().isEmpty()) {
        daemonTrace(QStringLiteral("No e-mail address is stored for the report of user %1").arg(userName()));
        return;
    }
    if (shouldSendEmailNotificationForCancelledAccount())
        sendEmailNotification(addresses);
}

bool ScheduleReports::shouldSendEmailNotificationForCancelledAccount()
{
    const Models m = models();
    const QString user = userName();
    bool cancelled = m.error && m.error->errorCode() == 1001;
    if (!cancelled) {
        // The account information of any profile signed in with the account.
        if (ProfileAccountFiles::dictionary(QStringLiteral("UserInfoPath"), QString(), user)
                .value(QStringLiteral("accstat"))
                .toString() == QLatin1String("C")) {
            cancelled = true;
            interactiveTrace(
                format(QStringLiteral("[%@] As cancelled error not received from clu, cancelled account "
                                      "considered for email notification by account status in userinfo "
                                      "plist"),
                       {m.data->operationNameForTrace()}));
        }
    }
    if (!cancelled)
        return true;
    const QString counter = accountPath(QStringLiteral("EmailNotificationAccountCanceledFilePath"), user);
    bool counted = false;
    const QVariantMap stored =
        ProfileFiles::readDictionary(counter, ConsoleUser::currentConsoleUserName(), &counted);
    if (!counted) {
        writeConsoleUserFile(
            counter, PropertyList::toData(QVariantMap{{QStringLiteral("EmailNotificationCount"), 1}}));
        return true;
    }
    const qint64 count = stored.value(QStringLiteral("EmailNotificationCount")).toLongLong() + 1;
    if (count > kCancelledAccountMailLimit) {
        interactiveTrace(
            format(QStringLiteral("[%@] Not sending email Notification for cancelled account as limit of 5 "
                                  "reached"),
                   {m.data->operationNameForTrace()}));
        return false;
    }
    writeConsoleUserFile(
        counter, PropertyList::toData(QVariantMap{{QStringLiteral("EmailNotificationCount"), count}}));
    return true;
}

QString ScheduleReports::replaceSpecialCharacters(const QString &text)
{
    // Escaped whole, "+" and "%" too, so the report arrives as written.
    return ScriptController::formValue(text);
}

QString ScheduleReports::getEmailSubjectString() const
{
    const Models m = models();
    const QString status = m.logs->status();
    QString tag;
    if (status == QLatin1String("Failure"))
        tag = QStringLiteral("[Failed Backup]");
    else if (status == QLatin1String("Cancelled"))
        tag = QStringLiteral("[Backup Cancelled]");
    else if (status == QLatin1String("Success"))
        tag = QStringLiteral("[Successful Backup]");
    else if (status == QLatin1String("Success*"))
        tag = QStringLiteral("[Successful Backup*]");
    const QString account = userName();
    const qint32 type = m.data->operationType();
    QString subject;
    if (type == 2) {
        subject = format(ZPLocalizedString(QStringLiteral("Restore Status Report [%@]")), {account});
    } else {
        const QString prefix = type == 0   ? QStringLiteral("Backup Status Report ")
                               : type == 1 ? QStringLiteral("Local Backup Status Report ")
                                           : QString();
        const quint64 success = m.stats.fileCountSuccessForEngine();
        const quint64 considered = m.stats.fileCountConsideredForEngine();
        if (success != 0 && success <= considered && m.stats.fileCountSyncForEngine() < considered)
            subject = format(ZPLocalizedString(QStringLiteral("%@[%@] [Backed up file(s): %lld of %lld] %@")),
                             {prefix, account, qint64(success), qint64(considered), tag});
        else
            subject = format(ZPLocalizedString(QStringLiteral("%@[%@] %@")), {prefix, account, tag});
    }
    return format(QStringLiteral("SUBJECT=%@&"), {ScriptController::formValue(subject)});
}

QString ScheduleReports::getContentStrForEmail() const
{
    const Models m = models();
    const QString product = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    const auto look = [](const QString &text) { return ZPLocalizedString(text); };
    QString content;
    content += look(format(QStringLiteral("\nDear %@ User (%@),\n\n"), {product, userName()}));
    content +=
        format(look(QStringLiteral("%@\n\n")),
               {format(QStringLiteral("Computer name: %@"), {m.user ? m.user->mpcName() : QString()})});
    content += look(format(QStringLiteral("Operation type: %@_%@"),
                           {m.logs->isIntOrSchForBackupStr(), m.logs->profile()}));
    content += format(QStringLiteral("\n%@ location: '%@' \n \n"),
                      {m.logs->operationDetailName(), m.logs->opLocation()});
    if (!m.logs->startTime().isEmpty())
        content += look(format(QStringLiteral("%@ start time: %@ \n"),
                               {m.logs->operationTypeName(), m.logs->startTime()}));
    if (!m.logs->endTime().isEmpty())
        content += look(
            format(QStringLiteral("%@ end time: %@ \n"), {m.logs->operationTypeName(), m.logs->endTime()}));
    if (!m.logs->fileCountInfoStr().isEmpty() && m.stats.fileCountConsideredForEngine() != 0)
        content += format(QStringLiteral("%@\n"), {m.logs->fileCountInfoStr()});
    if (!m.logs->finalStatusStr().isEmpty())
        content += format(QStringLiteral("\n%@\n"), {m.logs->finalStatusStr()});
    if (!m.logs->errorStr().isEmpty())
        content += format(QStringLiteral("\n%@\n"), {m.logs->errorStr()});
    if (!m.logs->opExtraData().isEmpty())
        content += format(QStringLiteral("\n%@\n"), {m.logs->opExtraData()});
    if (m.error && m.error->errorCode() == 1001)
        content +=
            format(look(QStringLiteral("\nContact %@ support to re-activate your account.\n")), {product});
    if (m.logs->isPowerOffAfterScheduleJobCompletion())
        content +=
            look(QStringLiteral("Mac will shut down now, since you have selected the 'Automatic power off "
                                "after the completion of scheduled jobs' option."));
    content += look(QStringLiteral("\n\nRegards,"));
    content += format(look(QStringLiteral("\n%@ Support")), {product});
    content += format(
        QStringLiteral("\n%@"),
        {format(QStringLiteral("%@ version: %@"), {ZPUtilityBase::applicationName(),
                                                   ZPLocalizedString(QStringLiteral("CFBundleVersion"))})});
    content += format(QStringLiteral("\n%@"), {format(QStringLiteral("Release date: %@"),
                                                      {ZPLocalizedString(QStringLiteral("ReleaseDate"))})});
    return content;
}

QString ScheduleReports::getEmailString(QString &addresses) const
{
    addresses.replace(QLatin1Char(';'), QLatin1Char(','));
    addresses.replace(QLatin1Char(' '), QLatin1Char(','));
    // Every value is escaped for the form, so no text of the report can add or change a field.
    return format(QStringLiteral("EMAIL=%@&"), {ScriptController::formValue(addresses)}) +
           getEmailSubjectString() +
           format(QStringLiteral("CONTENT=%@"), {replaceSpecialCharacters(getContentStrForEmail())});
}

void ScheduleReports::sendEmailNotification(QString addresses)
{
    if (!DomainResponseHandler::isValidResponse()) {
        daemonTrace(QStringLiteral("Prxoy Failure: failed to send email notifcation"));
        return;
    }
    try {
        QUrl url(ZPLocalizedString(QStringLiteral("AccountServerURL")));
        url.setPath(QStringLiteral("/cgi-bin/Notify_email_quarvel"));
        URLRequest request(url);
        request.setHTTPMethod(QStringLiteral("POST"));
        request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
        request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
        request.setHTTPBody(getEmailString(addresses).toUtf8());
        SynchronousWrapper connection;
        if (const auto credentials = ProxyController::wrapperCredentials())
            connection.SetUserName(credentials->userName, credentials->password);
        URLError error;
        connection.sendSynchronousRequest(request, &error);
        if (!error.isNull()) {
            daemonTrace(format(QStringLiteral("Error in sending email notification %@"),
                               {error.localizedDescription()}));
            return;
        }
        const QString line = format(QStringLiteral("Email notification has been sent to: %@"), {addresses});
        models().logs->setScheduleEmailLogString(line);
        daemonTrace(line);
    } catch (const std::exception &e) {
        daemonTrace(format(QStringLiteral("SendNotificatioonReports Exception rasied %@"),
                           {QString::fromLocal8Bit(e.what())}));
    }
}
