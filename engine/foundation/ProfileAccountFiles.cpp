#include "foundation/ProfileAccountFiles.h"

#include "foundation/ProfileFiles.h"
#include "logging/ZPLoggerSupport.h"
#include "platform/StandardPath.h"
#include "platform/SystemLocations.h"
#include "platform/ZPLocalizedString.h"

#include <QSet>

#include <algorithm>
#include <mutex>

QString ProfileAccountFiles::path(const QString &key, const QString &profile, const QString &account)
{
    const QString format = ZPLocalizedString(key);
    if (format == key)
        return {};
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty())
        return {};
    const QString filled = format.count(QStringLiteral("%@")) >= 2 ? ZPLoggerSupport::stringWithFormat(format, {home, account})
                                                                   : ZPLoggerSupport::stringWithFormat(format, {account});
    const QString expanded = SystemLocations::expandTildeForProfile(filled, profile);
    // A value still starting with "~" would name the engine's own home: no path of the profile.
    return expanded.startsWith(QLatin1Char('/')) ? StandardPath::standardize(expanded) : QString();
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
    for (const QString &profile : profilesOf(account)) {
        const QString file = path(key, profile, account);
        if (!file.isEmpty() && ProfileFiles::identify(file + suffix, profile, ProfileFiles::kMaxBytes))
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
