#include "platform/MachineAccounts.h"

#include "platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>

#include <pwd.h>
#include <stdio.h>

namespace {

constexpr uint kDefaultMinimumUid = 1000;

QString configured(const QString &key)
{
    const QString value = ZPLocalizedString(key);
    return value == key ? QString() : value;
}

// getpwent walks one process-wide cursor.
std::mutex gPasswdLock;

void consider(const passwd *entry, uint minimumUid, QList<MachineAccounts::Account> *accounts)
{
    const QString name = QString::fromLocal8Bit(entry->pw_name);
    const QString shell = QString::fromLocal8Bit(entry->pw_shell ? entry->pw_shell : "");
    const QString home = QString::fromLocal8Bit(entry->pw_dir ? entry->pw_dir : "");
    if (name.isEmpty() || name.startsWith(QLatin1Char('_')) || home.isEmpty())
        return;
    if (name == QLatin1String("nobody") || name == QLatin1String("root") || name == QLatin1String("daemon"))
        return;
    if (entry->pw_uid < minimumUid || !MachineAccounts::isLoginShell(shell))
        return;
    accounts->append({name, home, uint(entry->pw_uid)});
}

} // namespace

uint MachineAccounts::minimumLoginUid(const QString &loginDefsPath)
{
    QFile file(loginDefsPath);
    if (loginDefsPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return kDefaultMinimumUid;
    static const QRegularExpression line(QStringLiteral("^\\s*UID_MIN\\s+(\\d+)\\s*$"));
    const QStringList lines = QString::fromUtf8(file.read(1 << 20)).split(QLatin1Char('\n'));
    for (const QString &text : lines) {
        const QRegularExpressionMatch match = line.match(text);
        bool ok = false;
        const uint value = match.hasMatch() ? match.captured(1).toUInt(&ok) : 0;
        if (ok)
            return value;
    }
    return kDefaultMinimumUid;
}

bool MachineAccounts::isLoginShell(const QString &shell)
{
    const QString program = QFileInfo(shell).fileName();
    return program != QLatin1String("nologin") && program != QLatin1String("false");
}

QList<MachineAccounts::Account> MachineAccounts::loginAccounts()
{
    const uint minimumUid = minimumLoginUid(configured(QStringLiteral("LoginDefsFilePath")));
    const QString usersFile = configured(QStringLiteral("UsersFilePath"));
    QList<Account> accounts;
    if (!usersFile.isEmpty()) {
        FILE *stream = ::fopen(QFile::encodeName(usersFile).constData(), "re");
        if (!stream)
            return accounts;
        while (const passwd *entry = ::fgetpwent(stream))
            consider(entry, minimumUid, &accounts);
        ::fclose(stream);
        return accounts;
    }
    std::lock_guard lock(gPasswdLock);
    ::setpwent();
    while (const passwd *entry = ::getpwent())
        consider(entry, minimumUid, &accounts);
    ::endpwent();
    return accounts;
}
