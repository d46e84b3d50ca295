#include "common/platform/StandardPath.h"

#include "common/platform/LookupCounts.h"
#include "common/platform/MachineAccounts.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

#include <vector>

QString StandardPath::homeDirectoryForUser(const QString &user)
{
    const std::optional<MachineAccounts::Account> account = MachineAccounts::find(user);
    if (!account || account->home.isEmpty())
        return {};
    return account->home;
}

QString StandardPath::homeDirectory()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QString::fromLocal8Bit(home);
    struct passwd pw {};
    struct passwd *result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] != '\0')
        return QString::fromLocal8Bit(result->pw_dir);
    // No home at all: never "/", whose "~/.local" would be a folder of the whole machine.
    return {};
}

QString StandardPath::expandTilde(const QString &path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString userPart = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    const QString home = userPart.isEmpty() ? homeDirectory() : homeDirectoryForUser(userPart);
    if (home.isNull())
        return path;
    return home + rest;
}

QString StandardPath::standardize(const QString &path)
{
    LookupCounts::count(LookupCounts::standardizedPaths);
    if (path.isEmpty())
        return path;
    const QString expanded = expandTilde(path);
    QString cleaned = QDir::cleanPath(expanded);
    if (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    return cleaned;
}
