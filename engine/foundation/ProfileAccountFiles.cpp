#include "engine/foundation/ProfileAccountFiles.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace {

// The configured value filled with the home and the account, its "~" the home.
QString filledPath(const QString &format, const ProfileFiles::KnownProfile &known, const QString &account)
{
    if (known.home.isEmpty())
        return {};
    const QString filled = format.count(QStringLiteral("%@")) >= 2
                               ? ZPLoggerSupport::stringWithFormat(format, {known.home, account})
                               : ZPLoggerSupport::stringWithFormat(format, {account});
    const QString expanded = known.expandTilde(filled);
    // A value still starting with "~" would name the engine's own home: no path of the profile.
    return expanded.startsWith(QLatin1Char('/')) ? StandardPath::standardize(expanded) : QString();
}

} // namespace

QString ProfileAccountFiles::path(const QString &key, const QString &profile, const QString &account)
{
    const QString format = ZPLocalizedString(key);
    if (format == key)
        return {};
    // Only the home is taken from it (the path is standardised after): the files' owner is looked
    // up where they are read.
    const ProfileFiles::KnownProfile found{profile, SystemLocations::homeDirectoryForProfile(profile),
                                           std::nullopt};
    return filledPath(format, found, account);
}

QString ProfileAccountFiles::path(const QString &key, const ProfileFiles::KnownProfile &known,
                                  const QString &account)
{
    const QString format = ZPLocalizedString(key);
    return format == key ? QString() : filledPath(format, known, account);
}

QString ProfileAccountFiles::copyPath(const QString &key, const QString &profile, const QString &account)
{
    const QString kept = ZPLocalizedString(key);
    const QString name = QFileInfo(kept).fileName();
    if (kept == key || name.isEmpty() || account.isEmpty() || account.contains(QLatin1Char('/')))
        return {};
    const QString folder = path(QStringLiteral("ProfileAccountFolderPath"), profile, account);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

namespace {

std::mutex gLookupLock;
ProfileAccountFiles::ProfileLookup gLookup;

} // namespace

void ProfileAccountFiles::installProfileLookup(ProfileLookup lookup)
{
    std::lock_guard lock(gLookupLock);
    gLookup = std::move(lookup);
}

QStringList ProfileAccountFiles::profilesOf(const QString &account)
{
    QSet<QString> profiles;
    ProfileLookup lookup;
    {
        std::lock_guard lock(gLookupLock);
        lookup = gLookup;
    }
    if (lookup)
        for (const QString &profile : lookup(account))
            profiles.insert(profile);
    QStringList sorted(profiles.cbegin(), profiles.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QString ProfileAccountFiles::profileKeeping(const QString &key, const QString &account, const QString &suffix)
{
    return profileKeeping(key, account, suffix, ProfileFiles::KnownProfile{});
}

QString ProfileAccountFiles::profileKeeping(const QString &key, const QString &account, const QString &suffix,
                                            const ProfileFiles::KnownProfile &known)
{
    for (const QString &profile : profilesOf(account)) {
        const bool isKnown = !known.profile.isEmpty() && profile == known.profile;
        const QString file = isKnown ? path(key, known, account) : path(key, profile, account);
        if (file.isEmpty())
            continue;
        if (isKnown ? ProfileFiles::identify(file + suffix, known, ProfileFiles::kMaxBytes)
                    : ProfileFiles::identify(file + suffix, profile, ProfileFiles::kMaxBytes))
            return profile;
    }
    return {};
}

QVariantMap ProfileAccountFiles::dictionaryOfAnyProfile(const QString &key, const QString &account)
{
    const QString profile = profileKeeping(key, account);
    return profile.isEmpty() ? QVariantMap() : dictionary(key, profile, account);
}

QVariantMap ProfileAccountFiles::dictionary(const QString &key, const QString &profile, const QString &account)
{
    if (profile.isEmpty())
        return dictionaryOfAnyProfile(key, account);
    const QString file = path(key, profile, account);
    return file.isEmpty() ? QVariantMap() : ProfileFiles::readDictionary(file, profile);
}

bool ProfileAccountFiles::exists(const QString &key, const QString &profile, const QString &account)
{
    if (profile.isEmpty())
        return !profileKeeping(key, account).isEmpty();
    const QString file = path(key, profile, account);
    return !file.isEmpty() && ProfileFiles::identify(file, profile, ProfileFiles::kMaxBytes).has_value();
}

namespace {

QStringList profilesFor(const QString &profile, const QString &account)
{
    return profile.isEmpty() ? ProfileAccountFiles::profilesOf(account) : QStringList{profile};
}

bool replaceFile(const QString &file, const QByteArray &bytes)
{
    QString error;
    if (SafeFile::replace(file, bytes, 0600, &error))
        return true;
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("%1 is not written: %2").arg(file, error), true);
    return false;
}

// Writes the bytes as the profile's file of `key`, with the profile user's rights.
bool writeForProfiles(const QString &key, const QString &profile, const QString &account, const QByteArray &bytes)
{
    return ProfileAccountFiles::withEachProfileFile(key, profile, account,
                                                    [&](const QString &file) { return replaceFile(file, bytes); });
}

using PathOf = QString (*)(const QString &key, const QString &profile, const QString &account);

// Runs `work` on the file `pathOf` names for each profile, with that profile user's rights, after
// making its folder the user's 0700.
bool withEachProfile(PathOf pathOf, const QString &key, const QString &profile, const QString &account,
                     const std::function<bool(const QString &path)> &work)
{
    const QStringList profiles = profilesFor(profile, account);
    bool done = !profiles.isEmpty();
    for (const QString &each : profiles) {
        const QString file = pathOf(key, each, account);
        const bool ok = !file.isEmpty() && runWithProfileUserRights(each, [&] {
            return FileModes::makeFolder(QFileInfo(file).absolutePath(), 0700) && work(file);
        });
        if (!ok)
            ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("The file %1 of profile %2 is not written").arg(key, each), true);
        done = done && ok;
    }
    return done;
}

} // namespace

bool ProfileAccountFiles::withEachProfileFile(const QString &key, const QString &profile, const QString &account,
                                              const std::function<bool(const QString &path)> &work)
{
    return withEachProfile(&ProfileAccountFiles::path, key, profile, account, work);
}

bool ProfileAccountFiles::writeCopy(const QString &key, const QString &account, const QVariantMap &dictionary,
                                    const QString &profile)
{
    const QByteArray bytes = PropertyList::toData(dictionary);
    return withEachProfile(&ProfileAccountFiles::copyPath, key, profile, account,
                           [&](const QString &file) { return replaceFile(file, bytes); });
}

bool ProfileAccountFiles::writeDictionary(const QString &key, const QString &profile, const QString &account,
                                          const QVariantMap &dictionary)
{
    return writeForProfiles(key, profile, account, PropertyList::toData(dictionary));
}

bool ProfileAccountFiles::updateDictionary(const QString &key, const QString &profile, const QString &account,
                                           const std::function<void(QVariantMap &)> &change)
{
    bool done = true;
    for (const QString &each : profilesFor(profile, account)) {
        if (!exists(key, each, account))
            continue;
        QVariantMap dictionary = ProfileAccountFiles::dictionary(key, each, account);
        change(dictionary);
        done = writeForProfiles(key, each, account, PropertyList::toData(dictionary)) && done;
    }
    return done;
}
