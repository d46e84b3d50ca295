#include "common/platform/MachineAccounts.h"

#include "common/platform/LookupCounts.h"
#include "common/platform/ThreadIdentity.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>
#include <vector>

#include <cstdlib>

#include <pwd.h>
#include <stdio.h>
#include <unistd.h>

namespace {

constexpr uint kDefaultMinimumUid = 1000;
constexpr uint kDefaultMaximumUid = 60000;

QString configured(const QString &key)
{
    const QString value = ZPLocalizedString(key);
    return value == key ? QString() : value;
}

// getpwent walks one process-wide cursor, and fgetpwent fills one process-wide entry.
std::mutex gPasswdLock;

// The machine's user database is the engine's to read, whichever user's identity the calling
// thread holds for its work (the engine looks up the owner of a file while acting as that user):
// each lookup runs with the engine's whole identity (OwnThreadIdentity: user id, group and groups
// together), never with root's user id beside the user's groups.

MachineAccounts::Account accountOf(const passwd *entry)
{
    return {QString::fromLocal8Bit(entry->pw_name),
            QString::fromLocal8Bit(entry->pw_dir ? entry->pw_dir : ""), uint(entry->pw_uid),
            uint(entry->pw_gid)};
}

void consider(const passwd *entry, uint minimumUid, uint maximumUid,
              QList<MachineAccounts::Account> *accounts)
{
    const QString name = QString::fromLocal8Bit(entry->pw_name);
    const QString shell = QString::fromLocal8Bit(entry->pw_shell ? entry->pw_shell : "");
    const QString home = QString::fromLocal8Bit(entry->pw_dir ? entry->pw_dir : "");
    if (name.isEmpty() || name.startsWith(QLatin1Char('_')) || home.isEmpty())
        return;
    if (name == QLatin1String("nobody") || name == QLatin1String("root") || name == QLatin1String("daemon"))
        return;
    if (entry->pw_uid < minimumUid || entry->pw_uid > maximumUid || !MachineAccounts::isLoginShell(shell))
        return;
    accounts->append(accountOf(entry));
}

// The value of a login.defs setting; the fallback without the file or the line.
uint loginDefsValue(const QString &loginDefsPath, const QString &setting, uint fallback)
{
    QFile file(loginDefsPath);
    if (loginDefsPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return fallback;
    const QRegularExpression line(QStringLiteral("^\\s*%1\\s+(\\d+)\\s*$").arg(setting));
    const QStringList lines = QString::fromUtf8(file.read(1 << 20)).split(QLatin1Char('\n'));
    for (const QString &text : lines) {
        const QRegularExpressionMatch match = line.match(text);
        bool ok = false;
        const uint value = match.hasMatch() ? match.captured(1).toUInt(&ok) : 0;
        if (ok)
            return value;
    }
    return fallback;
}

} // namespace

uint MachineAccounts::minimumLoginUid(const QString &loginDefsPath)
{
    return loginDefsValue(loginDefsPath, QStringLiteral("UID_MIN"), kDefaultMinimumUid);
}

uint MachineAccounts::maximumLoginUid(const QString &loginDefsPath)
{
    return loginDefsValue(loginDefsPath, QStringLiteral("UID_MAX"), kDefaultMaximumUid);
}

bool MachineAccounts::usesConfiguredFile()
{
    return !configured(QStringLiteral("UsersFilePath")).isEmpty();
}

std::optional<MachineAccounts::Account> MachineAccounts::find(const QString &name)
{
    LookupCounts::count(LookupCounts::machineAccounts);
    if (name.isEmpty())
        return std::nullopt;
    const QByteArray native = name.toLocal8Bit();
    const QString usersFile = configured(QStringLiteral("UsersFilePath"));
    if (!usersFile.isEmpty()) {
        // fgetpwent's entry lives in a buffer of the process: one reader at a time.
        std::lock_guard lock(gPasswdLock);
        const OwnThreadIdentity own;
        FILE *stream = ::fopen(QFile::encodeName(usersFile).constData(), "re");
        if (!stream)
            return std::nullopt;
        std::optional<Account> found;
        while (const passwd *entry = ::fgetpwent(stream))
            if (native == entry->pw_name) {
                found = accountOf(entry);
                break;
            }
        ::fclose(stream);
        return found;
    }
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    const OwnThreadIdentity own;
    if (::getpwnam_r(native.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return accountOf(found);
}

bool MachineAccounts::isLoginShell(const QString &shell)
{
    const QString program = QFileInfo(shell).fileName();
    return program != QLatin1String("nologin") && program != QLatin1String("false");
}

QList<MachineAccounts::Account> MachineAccounts::loginAccounts()
{
    const QString loginDefs = configured(QStringLiteral("LoginDefsFilePath"));
    const uint minimumUid = minimumLoginUid(loginDefs);
    const uint maximumUid = maximumLoginUid(loginDefs);
    const QString usersFile = configured(QStringLiteral("UsersFilePath"));
    QList<Account> accounts;
    const OwnThreadIdentity own;
    if (!usersFile.isEmpty()) {
        std::lock_guard lock(gPasswdLock);
        FILE *stream = ::fopen(QFile::encodeName(usersFile).constData(), "re");
        if (!stream)
            return accounts;
        while (const passwd *entry = ::fgetpwent(stream))
            consider(entry, minimumUid, maximumUid, &accounts);
        ::fclose(stream);
        return accounts;
    }
    std::lock_guard lock(gPasswdLock);
    ::setpwent();
    while (const passwd *entry = ::getpwent())
        consider(entry, minimumUid, maximumUid, &accounts);
    ::endpwent();
    return accounts;
}
