#include "app/onlinebackup/ExcludeSettings.h"

#include "common/platform/PropertyList.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>

#include <algorithm>

namespace {
const QString kDefault = QStringLiteral("Default Exclusion");
const QString kProfile = QStringLiteral("User Profile Default Exclusion");
const QString kUser = QStringLiteral("User specified Exclusion");
const QString kPartial = QStringLiteral("Partial File Exclusion");
const QString kHidden = QStringLiteral("enableExcludeHiddenFilesKey");
const QString kTimeMachine = QStringLiteral("Backups.backupdb");
const QString kCloudDrive = QStringLiteral("Cloud-Drive");
const QString kPrevious = QStringLiteral(".previous");

void appendEntries(QList<SourceListNode> &list, const QVariantMap &entries)
{
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        list.append({it.key(), it.value().toLongLong(), !QFileInfo(it.key()).isDir()});
}
} // namespace

bool ExcludeSettings::holdsHome(const QString &path) const
{
    // The engine never applies a default that holds the profile's home (it would take every file
    // of the set): the list does not show it as an exclusion either.
    const QString home = mPaths.home;
    if (home.isEmpty() || home == QLatin1String("/") || path.isEmpty())
        return false;
    return home == path || home.startsWith(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
}

ExcludeSettings::ExcludeSettings(Paths paths, QString account) : mPaths(std::move(paths)), mAccount(std::move(account)) {}

const QStringList &ExcludeSettings::defaultSystemPaths()
{
    static const QStringList paths = {
        "/Desktop DB", "/Desktop DF", "/Network", "/Temporary Items", "/TheVolumeSettingsFolder", "/Trash",
        "/Volumes",    "/automount",  "/bin",     "/cores",           "/dev",                     "/etc",
        "/home",       "/net",        "/mach",    "/mach.sym",        "/mach_kernel",             "/mach_kernel.ctfsys",
        "/private",    "/sbin",       "/tmp",     "/usr",             "/var",                     "/System"};
    return paths;
}

QStringList ExcludeSettings::defaultPartialNames(const QString &applicationName)
{
    return {applicationName + QStringLiteral("Local"), applicationName + QStringLiteral("forMac"),
            applicationName + QStringLiteral("-Sync"), applicationName + QStringLiteral(" Downloads"),
            kTimeMachine, kCloudDrive, kPrevious};
}

QStringList ExcludeSettings::profileDefaultPaths() const
{
    return ZPUtilityBase::getUserProfileSpecificDefaultExclude(mPaths.home);
}

QVariantMap ExcludeSettings::entry() const
{
    return PropertyList::readDictionary(mPaths.settings).value(mAccount).toMap();
}

void ExcludeSettings::fetchPreferenceValuesFromFile()
{
    if (mAccount.isEmpty())
        return;
    QVariantMap all = PropertyList::readDictionary(mPaths.settings);
    const QVariantMap original = all.value(mAccount).toMap();
    QVariantMap mine = original;
    if (!original.contains(kDefault)) {
        const QVariant monitorDefault =
            PropertyList::readDictionary(mPaths.monitorPrefs).value(mAccount).toMap().value(kDefault);
        if (monitorDefault.isValid()) {
            mine = {{kDefault, monitorDefault}};
        } else {
            QVariantMap defaults;
            for (const QString &path : defaultSystemPaths())
                defaults.insert(path, true);
            mine.insert(kDefault, defaults);
        }
    }
    const QStringList profilePaths = profileDefaultPaths();
    if (!original.contains(kProfile)) {
        QVariantMap profile;
        for (const QString &path : profilePaths)
            profile.insert(path, true);
        // Per-profile defaults the user once excluded by hand move, with their states.
        if (mine.contains(kUser)) {
            QVariantMap user = mine.value(kUser).toMap();
            for (const QString &path : profilePaths) {
                if (user.contains(path))
                    profile.insert(path, user.take(path));
            }
            mine.insert(kUser, user);
        }
        mine.insert(kProfile, profile);
    }
    // Nothing to seed: the file stays as it is.
    if (mine == original)
        return;
    all.insert(mAccount, mine);
    PropertyList::write(mPaths.settings, all);
}

QList<SourceListNode> ExcludeSettings::loadFullPaths(bool *hiddenExcluded, bool excludeSystemFiles)
{
    QVariantMap all = PropertyList::readDictionary(mPaths.settings);
    const QVariantMap mine = all.value(mAccount).toMap();
    bool hidden = true;
    if (mine.contains(kHidden)) {
        hidden = mine.value(kHidden).toBool();
    } else if (all.contains(kHidden)) {
        hidden = all.take(kHidden).toBool();
        PropertyList::write(mPaths.settings, all);
    }
    if (hiddenExcluded)
        *hiddenExcluded = hidden;

    QList<SourceListNode> list;
    if (mine.contains(kDefault)) {
        QVariantMap defaults = mine.value(kDefault).toMap();
        if (!defaults.contains(QStringLiteral("/System")))
            defaults.insert(QStringLiteral("/System"), 1);
        if (excludeSystemFiles) {
            for (auto it = defaults.begin(); it != defaults.end(); ++it)
                it.value() = 1;
        }
        for (auto it = defaults.begin(); it != defaults.end();)
            it = holdsHome(it.key()) ? defaults.erase(it) : std::next(it);
        appendEntries(list, defaults);
    }
    appendEntries(list, mine.value(kProfile).toMap());
    appendEntries(list, mine.value(kUser).toMap());
    std::stable_sort(list.begin(), list.end(), SourceListNode::folderFirst);
    return list;
}

QList<SourceListNode> ExcludeSettings::loadPartialNames(const QString &applicationName,
                                                        const QStringList &onlineSet) const
{
    QList<SourceListNode> list;
    const QVariantMap mine = entry();
    const QVariantMap stored = mine.value(kPartial).toMap();
    if (mine.contains(kPartial)) {
        if (!stored.contains(kTimeMachine)) {
            const bool inSet = std::any_of(onlineSet.cbegin(), onlineSet.cend(),
                                           [](const QString &path) { return path.contains(kTimeMachine); });
            list.append({kTimeMachine, inSet ? 0 : 1, false});
        }
        for (const QString &name : {kCloudDrive, kPrevious}) {
            if (!stored.contains(name))
                list.append({name, 1, false});
        }
    }
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        list.append({it.key(), it.value().toLongLong(), false});
    const bool known = stored.contains(applicationName + QStringLiteral("forMac")) ||
                       stored.contains(applicationName + QStringLiteral("-Sync")) || stored.contains(kCloudDrive);
    if (!known || list.isEmpty()) {
        for (const QString &name :
             {applicationName + QStringLiteral("forMac"), applicationName + QStringLiteral("-Sync"), kCloudDrive,
              kPrevious, applicationName + QStringLiteral("Local"), applicationName + QStringLiteral(" Downloads"),
              kTimeMachine})
            list.append({name, 1, false});
    }
    return list;
}

bool ExcludeSettings::save(bool hiddenExcluded, const QList<SourceListNode> &fullPaths,
                           const QList<SourceListNode> &partialNames) const
{
    if (mAccount.isEmpty())
        return false;
    QVariantMap all = PropertyList::readDictionary(mPaths.settings);
    QVariantMap mine = all.value(mAccount).toMap();
    mine.insert(kHidden, hiddenExcluded);
    const QStringList profilePaths = profileDefaultPaths();
    QVariantMap defaults, profile, user, partial;
    // The defaults the list leaves out stay as they were stored.
    const QVariantMap stored = mine.value(kDefault).toMap();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (holdsHome(it.key()))
            defaults.insert(it.key(), it.value());
    for (const SourceListNode &node : fullPaths) {
        QVariantMap &group = defaultSystemPaths().contains(node.name) ? defaults
                             : profilePaths.contains(node.name)      ? profile
                                                                     : user;
        group.insert(node.name, node.state);
    }
    for (const SourceListNode &node : partialNames)
        partial.insert(node.name, node.state);
    mine.insert(kDefault, defaults);
    mine.insert(kProfile, profile);
    mine.insert(kUser, user);
    mine.insert(kPartial, partial);
    all.insert(mAccount, mine);
    return PropertyList::write(mPaths.settings, all);
}
