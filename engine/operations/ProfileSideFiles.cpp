#include "engine/operations/ProfileSideFiles.h"

#include "engine/foundation/ProfileFiles.h"

#include "engine/runner/QuarvelOperationFileAccess.h"
#include "common/platform/PropertyList.h"
#include "common/platform/UserFileIdentity.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, false);
}

bool lstatOf(const QString &path, struct stat *st)
{
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

} // namespace

QVariant ProfileSideFiles::read(const QString &path, const QString &profile)
{
    struct stat st {};
    if (!lstatOf(path, &st))
        return {};
    if (S_ISLNK(st.st_mode)) {
        trace(QStringLiteral("Side file %1 is a link; not read").arg(path));
        return {};
    }
    QString error;
    QVariant value;
    if (UserFileIdentity::isInProfileHome(path, profile)) {
        // No link on the way either, and the user's own file.
        const ProfileFiles::Content content = ProfileFiles::read(path, profile);
        if (content.ok())
            value = PropertyList::fromData(content.bytes, &error);
        else if (content.missing)
            return {};
        else
            error = content.error;
    } else {
        value = PropertyList::read(path, &error);
    }
    if (!value.isValid())
        trace(QStringLiteral("Side file %1 could not be read (%2); taken as empty").arg(path, error));
    return value;
}

QVariantMap ProfileSideFiles::readDictionary(const QString &path, const QString &profile)
{
    const QVariant value = read(path, profile);
    if (value.isValid() && value.metaType().id() != QMetaType::QVariantMap) {
        trace(QStringLiteral("Side file %1 holds no dictionary; taken as empty").arg(path));
        return {};
    }
    return value.toMap();
}

bool ProfileSideFiles::write(const QString &path, const QVariant &value, const QString &profile)
{
    if (!QuarvelOperationFileAccess::makeFolder(QFileInfo(path).absolutePath(), profile)) {
        trace(QStringLiteral("Side file %1 could not be written: its folder is not usable").arg(path));
        return false;
    }
    if (!QuarvelOperationFileAccess::replaceFile(path, PropertyList::toData(value), profile)) {
        trace(QStringLiteral("Side file %1 could not be written").arg(path));
        return false;
    }
    return true;
}

void ProfileSideFiles::remove(const QString &path, const QString &profile)
{
    // With the user's rights below the profile's home: a folder on the way swapped for a link
    // after the check leads only where the user could remove alone.
    UserFileIdentity::runForPath(path, profile, [&] {
        struct stat st {};
        return lstatOf(path, &st) && QuarvelOperationFileAccess::makeFolder(QFileInfo(path).absolutePath(), profile) &&
               ::unlink(QFile::encodeName(path).constData()) == 0;
    });
}

std::mutex &ProfileSideFiles::newLineNamesLock()
{
    static std::mutex lock;
    return lock;
}

std::mutex &ProfileSideFiles::permissionDeniedLock()
{
    static std::mutex lock;
    return lock;
}
