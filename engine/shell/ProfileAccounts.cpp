#include "engine/shell/ProfileAccounts.h"

#include "engine/shell/AccountCredentialCheck.h"

#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxRecordBytes = 1024 * 1024;

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, true);
}

// The user id a profile's files and processes have; the engine's own for a profile the machine has
// no account for (only root may act for such a profile).
uid_t uidOfProfile(const QString &profile)
{
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(profile);
    return owner ? owner->uid : ::geteuid();
}

QByteArray readEngineFile(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 0077) == 0 && st.st_size <= kMaxRecordBytes) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly))
            bytes = file.readAll();
    } else {
        trace(QStringLiteral("Ignoring the profile accounts record %1: it is not the engine's own file")
                  .arg(path));
    }
    ::close(fd);
    return bytes;
}

} // namespace

ProfileAccounts::ProfileAccounts()
{
    load();
}

QString ProfileAccounts::filePath()
{
    return StandardPath::standardize(ZPLocalizedString(QStringLiteral("ProfileAccountsFilePath")));
}

void ProfileAccounts::load()
{
    const QVariantMap stored = PropertyList::fromData(readEngineFile(filePath())).toMap();
    std::lock_guard lock(mLock);
    mEntries.clear();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const QVariantMap entry = it.value().toMap();
        const QString account = entry.value(QStringLiteral("account")).toString();
        bool isNumber = false;
        const qlonglong uid = entry.value(QStringLiteral("uid")).toLongLong(&isNumber);
        // Entries of engines that took a name in the sign-in details as proof are not kept: the
        // profile's next sign-in is asked of the service.
        if (!entry.value(QStringLiteral("serviceAccepted")).toBool())
            continue;
        if (!account.isEmpty() && isNumber && uid >= 0)
            mEntries.insert(it.key(), {account, uid_t(uid)});
    }
}

bool ProfileAccounts::saveLocked() const
{
    QVariantMap stored;
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it)
        stored.insert(it.key(), QVariantMap{{QStringLiteral("account"), it->account},
                                            {QStringLiteral("uid"), qlonglong(it->uid)},
                                            {QStringLiteral("serviceAccepted"), true}});
    const QString path = filePath();
    QString error;
    if (!FileModes::makeFolder(QFileInfo(path).absolutePath(), 0755) ||
        !SafeFile::replace(path, PropertyList::toData(stored), 0600, &error)) {
        trace(QStringLiteral("Could not write the profile accounts record: %1").arg(error));
        return false;
    }
    return true;
}

QString ProfileAccounts::signIn(const QString &profile, const QString &account)
{
    if (profile.isEmpty() || account.isEmpty())
        return QStringLiteral("the sign-in names no profile or no account");
    // The profile's account and home are looked up once for the entry and the details' read.
    const ProfileOwner owner(profile);
    const std::optional<ProfileOwner::Ids> ids = owner.ids();
    const Entry entry{account, ids ? ids->uid : ::geteuid()};
    {
        std::lock_guard lock(mLock);
        const auto found = mEntries.constFind(profile);
        if (found != mEntries.cend() && found->account == entry.account && found->uid == entry.uid)
            return {};
    }
    const QVariantMap details = QuarvelSignInDetails::read(
        account,
        ProfileFiles::KnownProfile{profile, owner.home(), ids ? std::optional(ids->uid) : std::nullopt});
    if (details.isEmpty())
        return QStringLiteral("the profile has no readable sign-in details for the account");
    const std::optional<QString> password = AccountCredentialCheck::passwordFor(details, account);
    if (!password)
        return QStringLiteral("the profile's sign-in details name another account or hold no password for it");
    if (const QString refused = AccountCredentialCheck::refusalOf(account, *password); !refused.isEmpty())
        return refused;
    std::lock_guard lock(mLock);
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it) {
        // Another user's profile keeps its own entry; the account is then shared, and a message
        // acting on the whole account is no longer either user's alone.
        if (it.key() != profile && it->account == account && it->uid != entry.uid)
            trace(QStringLiteral("Account %1 is signed in on profile %2 too (uid %3); profile %4 is added beside it")
                      .arg(account, it.key(), QString::number(it->uid), profile));
    }
    mEntries.insert(profile, entry);
    saveLocked();
    return {};
}

void ProfileAccounts::signOut(const QString &profile)
{
    std::lock_guard lock(mLock);
    if (mEntries.remove(profile) > 0)
        saveLocked();
}

bool ProfileAccounts::owns(const QString &profile, const QString &account) const
{
    const std::optional<Entry> entry = entryOf(profile);
    return entry && !account.isEmpty() && entry->account == account && entry->uid == uidOfProfile(profile);
}

std::optional<ProfileAccounts::Entry> ProfileAccounts::entryOf(const QString &profile) const
{
    std::lock_guard lock(mLock);
    const auto found = mEntries.constFind(profile);
    if (found == mEntries.cend())
        return std::nullopt;
    return *found;
}

bool ProfileAccounts::isAccountOnlyOf(const QString &account, uid_t uid) const
{
    if (account.isEmpty())
        return false;
    std::lock_guard lock(mLock);
    bool any = false;
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it) {
        if (it->account != account)
            continue;
        if (it->uid != uid || uidOfProfile(it.key()) != uid)
            return false;
        any = true;
    }
    return any;
}

QStringList ProfileAccounts::profilesOf(const QString &account) const
{
    QStringList profiles;
    if (account.isEmpty())
        return profiles;
    std::lock_guard lock(mLock);
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it) {
        if (it->account == account && it->uid == uidOfProfile(it.key()))
            profiles.append(it.key());
    }
    return profiles;
}
