#include "common/platform/UserRuntimeFolder.h"

#include "common/platform/SystemErrorText.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString homeOf(const UserRuntimeFolder::Places &places)
{
    if (!places.home.isEmpty())
        return places.home;
    const QString home = qEnvironmentVariable("HOME");
    if (home.startsWith(QLatin1Char('/')))
        return home;
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

// A folder on the way to the fallback: this user's own real folder that nobody else may change.
Result<QString> ownedOnTheWay(const QString &folder)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return Result<QString>::failure(QStringLiteral("%1: %2").arg(folder, SystemErrorText::of(errno)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return Result<QString>::failure(
            QStringLiteral("%1 is not a folder of this user's that only this user may change").arg(folder));
    return Result<QString>::success(folder);
}

// "~/.cache/Quarvel/runtime": below the home nobody else can make a name first.
Result<QString> inTheHome(const QString &home)
{
    if (!home.startsWith(QLatin1Char('/')))
        return Result<QString>::failure(QStringLiteral("no home folder"));
    if (Result<QString> owned = ownedOnTheWay(home); !owned)
        return owned;
    QString folder = home;
    for (const char *name : {".cache", "Quarvel"}) {
        folder += QLatin1Char('/') + QLatin1String(name);
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return Result<QString>::failure(
                QStringLiteral("%1 cannot be made: %2").arg(folder, SystemErrorText::of(errno)));
        if (Result<QString> owned = ownedOnTheWay(folder); !owned)
            return owned;
    }
    return UserRuntimeFolder::makePrivate(folder + QStringLiteral("/runtime"));
}

} // namespace

Result<QString> UserRuntimeFolder::path()
{
    return path(Places{});
}

Result<QString> UserRuntimeFolder::path(const Places &places)
{
    QStringList passedOver;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        Result<QString> folder = checked(runtime);
        if (folder)
            return folder;
        passedOver << QStringLiteral("XDG_RUNTIME_DIR: ") + folder.error();
    }
    // Only root (the login manager) makes folders there.
    const QString login = QStringLiteral("%1/%2").arg(places.runUserRoot).arg(::geteuid());
    if (Result<QString> folder = checked(login))
        return folder;
    Result<QString> home = inTheHome(homeOf(places));
    if (home) {
        if (!passedOver.isEmpty())
            qWarning("Local sockets go to %s: %s", qPrintable(home.value()),
                     qPrintable(passedOver.join(u"; ")));
        return home;
    }
    passedOver << home.error();
    return Result<QString>::failure(
        QStringLiteral("no private folder for local sockets: %1").arg(passedOver.join(u"; ")));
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
