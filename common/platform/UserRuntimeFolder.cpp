#include "common/platform/UserRuntimeFolder.h"

#include "common/platform/SystemErrorText.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

Result<QString> UserRuntimeFolder::path()
{
    return path(QStringLiteral("/tmp"));
}

Result<QString> UserRuntimeFolder::path(const QString &temporaryBase)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        Result<QString> folder = checked(runtime);
        if (folder)
            return folder;
        qWarning("XDG_RUNTIME_DIR not used for local sockets: %s", qPrintable(folder.error()));
    }
    return makePrivate(QStringLiteral("%1/quarvel-%2").arg(temporaryBase).arg(::geteuid()));
}

Result<QString> UserRuntimeFolder::checked(const QString &folder)
{
    if (!folder.startsWith(QLatin1Char('/')))
        return Result<QString>::failure(QStringLiteral("%1 is not an absolute path").arg(folder));
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return Result<QString>::failure(QStringLiteral("%1: %2").arg(folder, SystemErrorText::of(errno)));
    if (!S_ISDIR(st.st_mode))
        return Result<QString>::failure(QStringLiteral("%1 is not a folder").arg(folder));
    if (st.st_uid != ::geteuid())
        return Result<QString>::failure(QStringLiteral("%1 belongs to uid %2").arg(folder).arg(st.st_uid));
    if ((st.st_mode & 077) != 0)
        return Result<QString>::failure(QStringLiteral("%1 is open to others (mode %2)")
                                            .arg(folder)
                                            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return Result<QString>::success(folder);
}

Result<QString> UserRuntimeFolder::makePrivate(const QString &folder)
{
    // mkdir never follows a link in the last component: a planted link makes it fail with EEXIST
    // and the check below refuses it.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return Result<QString>::failure(
            QStringLiteral("%1 cannot be made: %2").arg(folder, SystemErrorText::of(errno)));
    return checked(folder);
}
