#include "engine/operations/CurrentJobsFile.h"

#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>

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

QVariantMap CurrentJobsFile::readLocked()
{
    const QVariant content = PropertyList::read(path());
    return isMap(content) ? content.toMap() : QVariantMap();
}

bool CurrentJobsFile::writeLocked(const QVariantMap &content)
{
    QString error;
    QDir().mkpath(QFileInfo(path()).path());
    if (PropertyList::write(path(), content, PropertyList::Format::Xml, &error, 0644))
        return true;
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
    QVariantMap content = readLocked();
    QVariantList jobs = jobsIn(content, user);
    jobs.append(job);
    content.insert(user, jobs);
    return writeLocked(content);
}

bool CurrentJobsFile::removeJob(const QString &user, qint32 detailedType, const QString &profile)
{
    std::lock_guard lock(fileLock());
    QVariantMap content = readLocked();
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
    return writeLocked(content);
}

bool CurrentJobsFile::writeLegacyJob(const QString &user, const QString &jobType, const QString &profile)
{
    std::lock_guard lock(fileLock());
    QVariantMap content = readLocked();
    const QVariant legacyValue = content.value(kLegacyJobsKey);
    QVariantMap legacy = isMap(legacyValue) ? legacyValue.toMap() : QVariantMap();
    const QVariant userValue = legacy.value(user);
    QVariantMap jobs = isMap(userValue) ? userValue.toMap() : QVariantMap();
    jobs.insert(jobType, profile);
    legacy.insert(user, jobs);
    content.insert(kLegacyJobsKey, legacy);
    return writeLocked(content);
}

bool CurrentJobsFile::removeLegacyJob(const QString &user, const QString &jobType)
{
    std::lock_guard lock(fileLock());
    QVariantMap content = readLocked();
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
    return writeLocked(content);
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
