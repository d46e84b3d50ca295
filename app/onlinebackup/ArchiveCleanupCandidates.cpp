#include "app/onlinebackup/ArchiveCleanupCandidates.h"

#include "common/logging/ZPBackupProgressLogger.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {

bool isGone(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat info;
    if (::stat(local.constData(), &info) == 0)
        return false;
    if (::lstat(local.constData(), &info) == 0)
        return true; // a link whose target is gone
    // A folder the user may not read hides its items: they are not known to be gone.
    return errno != EACCES && errno != EPERM;
}

} // namespace

QStringList ArchiveCleanupCandidates::filesToDelete(const QStringList &entries, const QString &computerName,
                                                    const std::function<bool()> &cancelled)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("Iterate file-set of %1 to delete").arg(entries.size()), true);
    // The name leads the recorded paths as their first folder.
    QString name = computerName;
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (!name.isEmpty() && !name.startsWith(QLatin1Char('/')))
        name.prepend(QLatin1Char('/'));
    QStringList candidates;
    for (QString path : entries) {
        if (cancelled && cancelled())
            break;
        if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QLatin1Char('/'));
        if (!name.isEmpty() && path.startsWith(name + QLatin1Char('/'), Qt::CaseInsensitive))
            path.remove(0, name.size());
        if (name.isEmpty() || !isGone(path))
            continue;
        candidates << name + path;
    }
    return candidates;
}
