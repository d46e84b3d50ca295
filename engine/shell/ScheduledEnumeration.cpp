#include "engine/shell/ScheduledEnumeration.h"

#include "common/account/AccountType.h"
#include "engine/database/DataBaseController.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/CurrentJobsFile.h"
#include "engine/operations/ProfileEnumeration.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/scheduler/QuarvelSchedulerController.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/DriverServices.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/LegacyJobMessages.h"
#include "engine/shell/ProfileFileWriter.h"
#include "engine/shell/UpdateTickStep.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>

namespace ScheduledEnumeration {

namespace {
QString profileFile(const QString &key, const QString &profile, const QString &user)
{
    QString value = ZPLocalizedString(key);
    if (value.isEmpty() || value == key)
        return {};
    return QDir::cleanPath(
        SystemLocations::expandTildeForProfile(value.replace(QStringLiteral("%@"), user), profile));
}

// A date stored as a date or as its text.
QDateTime dateValue(const QVariant &value)
{
    QDateTime date = value.toDateTime();
    if (!date.isValid())
        date = QDateTime::fromString(value.toString(), Qt::ISODate);
    return date.isValid() ? date.toLocalTime() : QDateTime();
}
} // namespace

bool isDue(const Entry &entry, const QDateTime &now)
{
    const QDateTime last = entry.lastEnumerated.toLocalTime();
    const QDateTime last0 =
        QDateTime(last.date(), QTime(last.time().hour(), last.time().minute(), last.time().second()));
    if (entry.frequency != QLatin1String("Days")) {
        const qint64 unit = entry.frequency == QLatin1String("Minutes") ? 60
                            : entry.frequency == QLatin1String("Hours") ? 3600
                                                                        : 0;
        // An unknown word has no interval: such an entry is never due.
        if (unit == 0)
            return false;
        return last0.secsTo(now) >= std::max<qint64>(entry.count, 1) * unit;
    }
    const QTime at = entry.enumerationTime.toLocalTime().time();
    const QDateTime slot(last0.date(), QTime(at.hour(), at.minute(), at.second()));
    const QDateTime next = slot > last0 ? slot.addDays(entry.count - 1) : slot.addDays(entry.count);
    return next.secsTo(now) >= 0;
}

bool isAnyBackupRunning(const QString &user)
{
    for (const QVariant &job : CurrentJobsFile::jobsForUser(user))
        if (job.toMap().value(QStringLiteral("operationDetailedType")).toInt() == 0 &&
            job.toMap().contains(QStringLiteral("operationDetailedType")))
            return true;
    return false;
}

void checkForEnumeration(ZazivurAvevezController &controller, const QDateTime &now,
                         const ScheduleRunning &scheduleRunning)
{
    const auto profiles = controller.homeDirProfile();
    for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
        const QString profile = it.value();
        try {
            const QString lastSignIn =
                profileFile(QStringLiteral("LastUserLoginDetailsFilePath"), profile, {});
            const QString user = ProfileFiles::readDictionary(lastSignIn, profile)
                                     .value(QStringLiteral("Username"))
                                     .toString();
            if (user.isEmpty() || user.contains(QLatin1Char('/')))
                continue;
            const QString path =
                profileFile(QStringLiteral("EnumerationVerifySelectionSettings"), profile, user);
            bool found = false;
            QVariantMap settings = ProfileFiles::readDictionary(path, profile, &found);
            if (!found)
                continue;
            bool changed = false;
            for (auto a = settings.begin(); a != settings.end(); ++a) {
                const AccountType type = UserDS::userDsObject()->typeOfUser(a.key());
                if (type != AccountType::Dedup && type != AccountType::DedupDBFetch)
                    continue;
                QVariantMap values = a.value().toMap();
                Entry entry{values.value(QStringLiteral("EnumerationFrequency")).toString(),
                            values.value(QStringLiteral("VerifySelection")).toLongLong(),
                            dateValue(values.value(QStringLiteral("EnumerationTime"))),
                            dateValue(values.value(QStringLiteral("LastEnumeratedTime")))};
                if (!entry.enumerationTime.isValid() || !entry.lastEnumerated.isValid() || !isDue(entry, now))
                    continue;
                const bool running = isAnyBackupRunning(a.key());
                const bool scheduled = scheduleRunning && scheduleRunning(a.key(), profile);
                const bool days = entry.frequency == QLatin1String("Days");
                ZPBackupProgressLogger::progressLogger()->logScheduleTrace(
                    (days ? QStringLiteral("Scheduled enumeration isAnyOnlineBackupRunning:%1 "
                                           "isAnyOnlineScheduleBackupRunning:%2")
                          : QStringLiteral("Scheduled Enumeration isAnyBackupRunning:%1 "
                                           "isAnyOnlineScheduleBackupRunning:%2"))
                        .arg(running ? 1 : 0)
                        .arg(scheduled ? 1 : 0),
                    true);
                const auto enumeration = ProfileEnumeration::find(profile, a.key(), QStringLiteral("Online"));
                if (!running && !scheduled && enumeration && enumeration->checksumCreationStatus() == 2) {
                    if (const auto database = UserDS::userDsObject()->dbControllerForUser(a.key(), profile))
                        database->copyMainDBToCacheDB();
                    QVariantMap request{{QStringLiteral("Username"), a.key()},
                                        {QStringLiteral("Profile"), profile},
                                        {QStringLiteral("BackupsetType"), QStringLiteral("Online")}};
                    if (days)
                        request.insert(QStringLiteral("IsCallFromTimer"), QStringLiteral("YES"));
                    if (const auto messages = controller.messageHandlers().enumeration)
                        messages->startEnumeration(request);
                }
                values.insert(QStringLiteral("LastEnumeratedTime"), now);
                a.value() = values;
                changed = true;
            }
            if (changed && !ProfileFileWriter::write(profile, path, PropertyList::toData(settings)))
                ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                    QStringLiteral("Could not write %1 as the user of profile %2").arg(path, profile), true);
        } catch (const std::exception &e) {
            ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("Getting exeception while checking for enumeration verify settings %1")
                    .arg(e.what()),
                true);
        }
    }
}

void enumerationNowFromSetting(ZazivurAvevezController &controller, const QString &user, const QString &profile,
                               const QDateTime &now)
{
    const AccountType type = UserDS::userDsObject()->typeOfUser(user);
    const auto enumeration = ProfileEnumeration::find(profile, user, QStringLiteral("Online"));
    if (enumeration && enumeration->checksumCreationStatus() == 2 &&
        (type == AccountType::DedupDBFetch || type == AccountType::Dedup)) {
        if (const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile))
            database->copyMainDBToCacheDB();
    }
    if (const auto legacy = controller.messageHandlers().legacyJobs)
        legacy->setIsVerifyNowButtonPressed(true);
    const QString signedIn =
        ProfileFiles::readDictionary(profileFile(QStringLiteral("LastUserLoginDetailsFilePath"), profile, {}), profile)
            .value(QStringLiteral("Username"))
            .toString();
    if (signedIn.isEmpty() || signedIn.contains(QLatin1Char('/')))
        return;
    const QString path = profileFile(QStringLiteral("EnumerationVerifySelectionSettings"), profile, signedIn);
    bool found = false;
    QVariantMap settings = ProfileFiles::readDictionary(path, profile, &found);
    if (!found)
        return;
    stopBackupAndRestartEnumerationAndBackupWithDetails(
        controller, {{QStringLiteral("userName"), user},
                     {QStringLiteral("profileName"), profile},
                     {QStringLiteral("cancelType"), controller.isDedupStateChanged() ? 9 : 3}});
    QVariantMap entry = settings.value(user).toMap();
    entry.insert(QStringLiteral("LastEnumeratedTime"), now);
    settings.insert(user, entry);
    if (!ProfileFileWriter::write(profile, path, PropertyList::toData(settings)))
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Could not write %1 as the user of profile %2").arg(path, profile), true);
}

void install(ZazivurAvevezController &controller)
{
    UpdateTickStep::append(controller, [&controller] {
        // The sets are walked again only while the dedup flows are on.
        if (const auto driver = controller.messageHandlers().driver;
            driver && !driver->checkDedupStatusFromPlist())
            return;
        checkForEnumeration(controller, QDateTime::currentDateTime(), [&controller](const QString &user, const QString &profile) {
            const auto scheduler = controller.schedulerController();
            return scheduler && scheduler->isOnlineScheduleBackupRunningForUSer(user, profile);
        });
    });
}

} // namespace ScheduledEnumeration
