#include "engine/operations/CurrentJobsFile.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ProfileOwner.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QSet>

#include <mutex>

namespace {

std::mutex &fileLock()
{
    static std::mutex lock;
    return lock;
}

bool isMap(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

bool isList(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantList;
}

QVariantList jobsIn(const QVariantMap &content, const QString &user)
{
    QVariantList jobs;
    const QVariant value = content.value(user);
    if (!isList(value))
        return jobs;
    for (const QVariant &job : value.toList()) {
        if (isMap(job))
            jobs.append(job);
    }
    return jobs;
}

QString profileOf(const QVariant &job)
{
    return job.toMap().value(QStringLiteral("profileName")).toString();
}

// The profiles a record names: those of its jobs and of the older path's entries.
QSet<QString> profilesIn(const QVariantMap &content)
{
    QSet<QString> profiles;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        if (it.key() == CurrentJobsFile::kLegacyJobsKey) {
            if (!isMap(it.value()))
                continue;
            const QVariantMap legacy = it.value().toMap();
            for (const QVariant &jobs : legacy)
                for (const QVariant &profile : jobs.toMap())
                    profiles.insert(profile.toString());
            continue;
        }
        for (const QVariant &job : jobsIn(content, it.key()))
            profiles.insert(profileOf(job));
    }
    profiles.remove(QString());
    return profiles;
}

qint32 detailedTypeOf(const QVariant &job)
{
    bool ok = false;
    const int type = job.toMap().value(QStringLiteral("operationDetailedType")).toInt(&ok);
    return ok ? type : -1;
}

} // namespace

QString CurrentJobsFile::path()
{
    return StandardPath::standardize(ZPLocalizedString(QStringLiteral("CurrentJobs")));
}

QString CurrentJobsFile::pathForProfile(const ProfileOwner &profile)
{
    const QString value = ZPLocalizedString(QStringLiteral("ProfileCurrentJobsPath"));
    // A profile without a home has no copy.
    if (!value.startsWith(QStringLiteral("~/")) || profile.home().isEmpty())
        return {};
    return profile.home() + value.mid(1);
}

QVariantMap CurrentJobsFile::jobsOfProfile(const QVariantMap &content, const QString &profile)
{
    QVariantMap own;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        if (it.key() == kLegacyJobsKey) {
            if (!isMap(it.value()))
                continue;
            QVariantMap legacy;
            const QVariantMap all = it.value().toMap();
            for (auto account = all.cbegin(); account != all.cend(); ++account) {
                QVariantMap jobs;
                const QVariantMap given = account.value().toMap();
                for (auto job = given.cbegin(); job != given.cend(); ++job)
                    if (job.value().toString() == profile)
                        jobs.insert(job.key(), profile);
                if (!jobs.isEmpty())
                    legacy.insert(account.key(), jobs);
            }
            if (!legacy.isEmpty())
                own.insert(kLegacyJobsKey, legacy);
            continue;
        }
        QVariantList jobs;
        for (const QVariant &job : jobsIn(content, it.key()))
            if (profileOf(job) == profile)
                jobs.append(job);
        if (!jobs.isEmpty())
            own.insert(it.key(), jobs);
    }
    return own;
}

void CurrentJobsFile::handToProfiles(const QVariantMap &before, const QVariantMap &after)
{
    for (const QString &profile : profilesIn(before) | profilesIn(after)) {
        const QVariantMap own = jobsOfProfile(after, profile);
        if (own == jobsOfProfile(before, profile))
            continue;
        const ProfileOwner owner(profile);
        const QString copy = pathForProfile(owner);
        if (copy.isEmpty())
            continue;
        // Written with the profile user's rights, only where its applications keep their files:
        // the engine makes no folder there.
        if (!QuarvelOperationFileAccess::replaceFile(copy, PropertyList::toData(own), owner) &&
            QFileInfo::exists(QFileInfo(copy).path()))
            ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
                QStringLiteral("Cannot hand the running jobs to profile %1 (%2)").arg(profile, copy), true);
    }
}

QVariantMap CurrentJobsFile::readLocked()
{
    const QVariant content = PropertyList::read(path());
    return isMap(content) ? content.toMap() : QVariantMap();
}

bool CurrentJobsFile::writeLocked(const QVariantMap &before, const QVariantMap &content)
{
    QString error;
    QDir().mkpath(QFileInfo(path()).path());
    // The engine's own record of every profile's jobs; each profile reads its own copy.
    if (PropertyList::write(path(), content, PropertyList::Format::Xml, &error, 0600)) {
        handToProfiles(before, content);
        return true;
    }
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("Cannot write the running-jobs file %1: %2").arg(path(), error), true);
    return false;
}

QVariantList CurrentJobsFile::jobsForUser(const QString &user)
{
    std::lock_guard lock(fileLock());
    return jobsIn(readLocked(), user);
}

QVariantMap CurrentJobsFile::takeStaleJobs()
{
    std::lock_guard lock(fileLock());
    const QVariantMap content = readLocked();
    QFile::remove(path());
    // Nothing runs any more: the profiles' copies say so too.
    handToProfiles(content, {});
    return content;
}

bool CurrentJobsFile::addJob(const QString &user, const QVariantMap &details)
{
    // Numbers of a JSON request arrive as reals; the readers expect integers.
    QVariantMap job;
    if (details.contains(QStringLiteral("profileName")))
        job.insert(QStringLiteral("profileName"), details.value(QStringLiteral("profileName")).toString());
    for (const char *key : {"operationDetailedType", "operationStartType", "operationType"}) {
        const QString name = QString::fromLatin1(key);
        if (details.contains(name))
            job.insert(name, details.value(name).toLongLong());
    }
    std::lock_guard lock(fileLock());
    const QVariantMap before = readLocked();
    QVariantMap content = before;
    QVariantList jobs = jobsIn(content, user);
    jobs.append(job);
    content.insert(user, jobs);
    return writeLocked(before, content);
}

bool CurrentJobsFile::removeJob(const QString &user, qint32 detailedType, const QString &profile)
{
    std::lock_guard lock(fileLock());
    const QVariantMap before = readLocked();
    QVariantMap content = before;
    QVariantList jobs = jobsIn(content, user);
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (jobs.at(i).toMap().value(QStringLiteral("profileName")).toString() != profile)
            continue;
        const qint32 recorded = detailedTypeOf(jobs.at(i));
        // A local backup recorded as 8 can turn out to target a Wi-Fi storage device and end as 9.
        if (recorded == detailedType || (detailedType == 9 && recorded == 8)) {
            jobs.removeAt(i);
            break;
        }
    }
    if (jobs.isEmpty())
        content.remove(user);
    else
        content.insert(user, jobs);
    return writeLocked(before, content);
}

bool CurrentJobsFile::writeLegacyJob(const QString &user, const QString &jobType, const QString &profile)
{
    std::lock_guard lock(fileLock());
    const QVariantMap before = readLocked();
    QVariantMap content = before;
    const QVariant legacyValue = content.value(kLegacyJobsKey);
    QVariantMap legacy = isMap(legacyValue) ? legacyValue.toMap() : QVariantMap();
    const QVariant userValue = legacy.value(user);
    QVariantMap jobs = isMap(userValue) ? userValue.toMap() : QVariantMap();
    jobs.insert(jobType, profile);
    legacy.insert(user, jobs);
    content.insert(kLegacyJobsKey, legacy);
    return writeLocked(before, content);
}

bool CurrentJobsFile::removeLegacyJob(const QString &user, const QString &jobType)
{
    std::lock_guard lock(fileLock());
    const QVariantMap before = readLocked();
    QVariantMap content = before;
    const QVariant legacyValue = content.value(kLegacyJobsKey);
    QVariantMap legacy = isMap(legacyValue) ? legacyValue.toMap() : QVariantMap();
    const QVariant userValue = legacy.value(user);
    QVariantMap jobs = isMap(userValue) ? userValue.toMap() : QVariantMap();
    jobs.remove(jobType);
    if (jobs.isEmpty())
        legacy.remove(user);
    else
        legacy.insert(user, jobs);
    if (legacy.isEmpty())
        content.remove(kLegacyJobsKey);
    else
        content.insert(kLegacyJobsKey, legacy);
    return writeLocked(before, content);
}

QVariantMap CurrentJobsFile::legacyJobsForUser(const QString &user)
{
    std::lock_guard lock(fileLock());
    const QVariant legacyValue = readLocked().value(kLegacyJobsKey);
    if (!isMap(legacyValue))
        return {};
    const QVariant userValue = legacyValue.toMap().value(user);
    return isMap(userValue) ? userValue.toMap() : QVariantMap();
}
