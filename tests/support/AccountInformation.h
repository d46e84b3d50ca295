#pragma once

// For the engine's tests only: it names the engine's own accessor of a profile's account files.
#include "engine/foundation/ProfileAccountFiles.h"
#include "common/platform/MachineAccounts.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <pwd.h>
#include <unistd.h>

// The account information ("UserInfoPath": the account's type and status) as an engine test gives
// it: the copy the profile signed in with the account keeps in its own folder, which the engine finds
// through its record of sign-ins. A test with no record of its own keeps a `SignedIn`, which names one
// profile for every account while it lives.
namespace AccountInformation {

// The profile of the user running the test.
inline QString ownProfile()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// Where the profile keeps the account's information (empty for a profile with no home).
inline QString path(const QString &account, const QString &profile = ownProfile())
{
    return ProfileAccountFiles::path(QStringLiteral("UserInfoPath"), profile, account);
}

// Writes the account's information for the profile, its folders made; what it makes is the
// profile user's own, as the application would leave it (the engine reads only that user's file).
// False when it failed.
inline bool write(const QString &account, const QVariantMap &information,
                  const QString &profile = ownProfile())
{
    const QString file = path(account, profile);
    if (file.isEmpty())
        return false;
    QStringList made;
    for (QString folder = QFileInfo(file).path(); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).path())
        made.prepend(folder);
    if (!QDir().mkpath(QFileInfo(file).path()) || !PropertyList::write(file, information))
        return false;
    const std::optional<MachineAccounts::Account> owner = MachineAccounts::find(profile);
    if (::geteuid() != 0 || !owner || owner->uid == ::geteuid())
        return true;
    made.append(file);
    for (const QString &path : made)
        if (::chown(QFile::encodeName(path).constData(), owner->uid, owner->gid) != 0)
            return false;
    return true;
}

// The engine's record of sign-ins while it lives: `profile` for every account, or each account's
// profile of a map.
class SignedIn {
public:
    explicit SignedIn(const QString &profile = ownProfile())
    {
        ProfileAccountFiles::installProfileLookup(
            [profile](const QString &) { return QStringList{profile}; });
    }
    explicit SignedIn(const QMap<QString, QString> &profileOfAccount)
    {
        ProfileAccountFiles::installProfileLookup([profileOfAccount](const QString &account) {
            return profileOfAccount.contains(account) ? QStringList{profileOfAccount.value(account)}
                                                      : QStringList();
        });
    }
    ~SignedIn() { ProfileAccountFiles::installProfileLookup(nullptr); }
    SignedIn(const SignedIn &) = delete;
    SignedIn &operator=(const SignedIn &) = delete;
};

} // namespace AccountInformation
