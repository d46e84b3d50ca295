#include "engine/remote/ConsoleBackupSetMerge.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "engine/remote/ConsoleBackupSetReport.h"
#include "engine/remote/ConsoleBackupSetUpdate.h"
#include "engine/remote/RemoteTrace.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QVariantMap>

namespace {

bool isDedup(const QString &account)
{
    const int type = int(UserDS::userDsObject()->typeOfUser(account));
    return type == 1 || type == 2;
}

bool isOnline(const QString &setType)
{
    return setType == QLatin1String("OnlineBackupSet");
}

QStringList currentSet(const QString &setType, const QString &profile, const QString &account)
{
    const QString file = ConsoleBackupSetReport::profilePath(
        isOnline(setType) ? QStringLiteral("BackupsetPath") : QStringLiteral("LocalBackupsetPath"), profile, account);
    QStringList paths;
    runWithProfileUserRights(profile, [&] {
        paths = ProfileFiles::readPropertyList(file, profile).toStringList();
        return true;
    });
    return paths;
}

} // namespace

bool ConsoleBackupSetMerge::isPartOfDefaultBackupSet(const QString &setName, const QString &path)
{
    static const QStringList online{QStringLiteral("Desktop"), QStringLiteral("Documents"), QStringLiteral("Pictures"),
                                    QStringLiteral("Library"), QStringLiteral("Library/Mail"), QStringLiteral("Music")};
    static const QStringList local{QStringLiteral("Desktop"), QStringLiteral("Documents"), QStringLiteral("Pictures"),
                                   QStringLiteral("Music"), QStringLiteral("Library")};
    if (setName == QLatin1String("defaultbackupset"))
        return online.contains(path);
    if (setName == QLatin1String("localbackupset"))
        return local.contains(path);
    return false;
}

QString ConsoleBackupSetMerge::macroDefinedForPath(const QString &path, const QString &profile)
{
    const QString first = path.section(QLatin1Char('/'), path.startsWith(QLatin1Char('/')) ? 1 : 0, path.startsWith(QLatin1Char('/')) ? 1 : 0);
    if (!first.contains(QLatin1Char(':')))
        return path;
    QString rest = path;
    rest.remove(QLatin1Char(':'));
    return StandardPath::standardize(SystemLocations::homeDirectoryForProfile(profile) + QLatin1Char('/') + rest);
}

QStringList ConsoleBackupSetMerge::isPathParentOfAnyPaths(const QString &prefix, const QStringList &paths)
{
    QStringList inside;
    for (const QString &p : paths)
        if (p.startsWith(prefix))
            inside.append(p);
    return inside;
}

QString ConsoleBackupSetMerge::isPathChildOfAnyPaths(const QString &path, const QStringList &paths)
{
    for (const QString &p : paths) {
        const QString folder = StandardPath::standardize(p);
        if (path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')))
            return p;
    }
    return {};
}

QStringList ConsoleBackupSetMerge::currentBackupset(const QString &setType, const QString &profile,
                                                    const QString &account)
{
    return currentSet(setType, profile, account);
}

QStringList ConsoleBackupSetMerge::filterBackupset(const QStringList &first, const QStringList &second)
{
    const QStringList all = first + second;
    const bool root = all.contains(QStringLiteral("/"));
    const QString volumes = StandardPath::standardize(SystemLocations::volumesRoot());
    QSet<QString> result;
    if (root)
        result.insert(QStringLiteral("/"));
    for (const QString &path : all) {
        if (root && path != volumes && !path.startsWith(volumes + QLatin1Char('/')))
            continue;
        QString kept = path;
        for (const QString &outer : all) {
            if (path.startsWith(outer + QLatin1Char('/'))) {
                kept = outer;
                break;
            }
        }
        result.insert(kept);
    }
    return QStringList(result.cbegin(), result.cend());
}

QStringList ConsoleBackupSetMerge::addToBackupset(const QMap<QString, QString> &flagged, const QStringList &existing)
{
    QStringList set = existing;
    // QMap keeps its keys in ascending order of their text.
    for (auto it = flagged.cbegin(); it != flagged.cend(); ++it) {
        const QString &path = it.key();
        const bool add = it.value().toInt() != 0;
        if (set.contains(path)) {
            if (!add)
                set.removeAll(path);
            continue;
        }
        if (!add)
            continue;
        if (QFileInfo(path).isDir()) {
            const QString folder = StandardPath::standardize(path);
            const QStringList inside = isPathParentOfAnyPaths(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'), set);
            if (!inside.isEmpty()) {
                for (const QString &p : inside)
                    set.removeAll(p);
                set.append(path);
            } else if (isPathChildOfAnyPaths(path, set).isEmpty()) {
                set.append(path);
            }
        } else if (isPathChildOfAnyPaths(path, set).isEmpty()) {
            set.append(path);
        }
    }
    set.removeDuplicates();
    return set;
}

namespace {
// The names a propagated line gives relative to the home folder: a local set has no "Library" of the
// home there, so its "Library" line stays the machine's /Library.
bool isHomeFolderName(bool online, const QString &path)
{
    static const QStringList common{QStringLiteral("Documents"), QStringLiteral("Desktop"),
                                    QStringLiteral("Pictures"), QStringLiteral("Music")};
    return common.contains(path) ||
           (online && (path == QLatin1String("Library") || path == QLatin1String("Library/Mail")));
}
} // namespace

QMap<QString, QString> ConsoleBackupSetMerge::flaggedPaths(const QString &given, const QString &setType, const QString &profile,
                                                           bool fromParentAccount)
{
    QString text = given;
    text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    if (fromParentAccount) {
        text.replace(QStringLiteral("\\1 "), QStringLiteral("\\1"));
        text.replace(QStringLiteral("\\0 "), QStringLiteral("\\0"));
        if (!text.contains(QLatin1Char('\n'))) {
            text.replace(QStringLiteral("\\1"), QStringLiteral("\\1\n"));
            text.replace(QStringLiteral("\\0"), QStringLiteral("\\0\n"));
        }
    }
    const bool online = isOnline(setType);
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    ZPUtilityBase::updateListOfNetworkDevices();
    QMap<QString, QString> flagged;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype slash = line.indexOf(QLatin1Char('\\'));
        QString path = slash < 0 ? line.left(line.size() - 1) : line.left(slash);
        const QString flag = line.right(1);
        if (path.isEmpty())
            continue;
        if (isHomeFolderName(online, path))
            path = StandardPath::standardize(home + QLatin1Char('/') + path);
        else
            path = macroDefinedForPath(path, profile);
        if (!path.startsWith(QLatin1Char('/')))
            path = QStringLiteral("/") + path;
        if (online && ZPUtilityBase::IsNetworkDrive(path))
            continue;
        flagged.insert(path, flag);
    }
    return flagged;
}

void ConsoleBackupSetMerge::updateBackupsetFromPropagation(const QString &text, const QString &setType, const QString &profile,
                                                           const QString &account, bool fromParentAccount)
{
    const QMap<QString, QString> flagged = flaggedPaths(text, setType, profile, fromParentAccount);
    const QStringList old = currentSet(setType, profile, account);
    if (fromParentAccount)
        remoteTrace(QStringLiteral("BackupsertReceived %1 paths existing %2 paths").arg(flagged.size()).arg(old.size()));
    // A merge marks every size of the set for the calculation again.
    ConsoleBackupSetUpdate::writeSet(addToBackupset(flagged, old), setType, profile, account, true);
}

QVariantList ConsoleBackupSetMerge::existingBackupSetWithCountAndSize(const QString &setType, const QString &profile,
                                                                      const QString &account)
{
    const bool dedupOnline = isOnline(setType) && isDedup(account);
    const QString file = dedupOnline ? ConsoleBackupSetReport::accountFile(profile, account, QStringLiteral("NewBackupsetSize.plist"))
                                     : ConsoleBackupSetReport::profilePath(isOnline(setType) ? QStringLiteral("NewOnlineBackupsetSizePath")
                                                                                             : QStringLiteral("NewLocalBackupsetSizePath"),
                                                                           profile, account);
    QVariantList entries;
    runWithProfileUserRights(profile, [&] {
        const QVariantMap sizes = ProfileFiles::readDictionary(file, profile);
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            const QVariantMap entry = it.value().toMap();
            const bool figures = it.value().typeId() == QMetaType::QVariantMap;
            entries.append(QVariantMap{
                {QStringLiteral("path"), StandardPath::standardize(it.key())},
                {QStringLiteral("size"), figures && entry.contains(QStringLiteral("fileSize")) ? entry.value(QStringLiteral("fileSize"))
                                                                                               : QVariant(QStringLiteral("scanning"))},
                {QStringLiteral("count"), figures && entry.contains(QStringLiteral("fileCount")) ? entry.value(QStringLiteral("fileCount"))
                                                                                                 : QVariant(QStringLiteral("scanning"))},
                {QStringLiteral("chk"), QStringLiteral("1")}});
        }
        return true;
    });
    return entries;
}

QVariantList ConsoleBackupSetMerge::finalBackupSet(const QStringList &newSet, const QVariantList &existing)
{
    QVariantList result;
    QStringList covered;
    for (const QVariant &entry : existing) {
        const QString path = entry.toMap().value(QStringLiteral("path")).toString();
        if (newSet.contains(path)) {
            result.append(entry);
            covered.append(path);
        }
    }
    for (const QString &path : newSet)
        if (!covered.contains(path))
            result.append(QVariantMap{{QStringLiteral("path"), path},
                                      {QStringLiteral("size"), QStringLiteral("Scanning...")},
                                      {QStringLiteral("count"), QString()}});
    return result;
}

QString ConsoleBackupSetMerge::localPathOf(const QString &consolePath, const QString &channelType, const QString &profile)
{
    QString path = consolePath;
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    if (path.isEmpty())
        return {};
    if (isPartOfDefaultBackupSet(channelType, path))
        return StandardPath::standardize(SystemLocations::homeDirectoryForProfile(profile) + QLatin1Char('/') + path);
    if (path.section(QLatin1Char('/'), 0, 0).contains(QLatin1Char(':')))
        return StandardPath::standardize(macroDefinedForPath(path, profile));
    const QString full = StandardPath::standardize(QStringLiteral("/") + path);
    // Network drives never enter the online set.
    if (channelType == QLatin1String("defaultbackupset") && ZPUtilityBase::IsNetworkDrive(full))
        return {};
    return full;
}

QVariantList ConsoleBackupSetMerge::appendToExistingBackupset(const QVariant &given, const QString &setType,
                                                              const QString &channelType, const QString &profile,
                                                              const QString &account)
{
    const QVariant changeSet = given.typeId() == QMetaType::QString ? ZPUtilityBase::getObjectFromJSONString(given.toString()) : given;
    const QVariantList current = existingBackupSetWithCountAndSize(setType, profile, account);
    if (changeSet.typeId() != QMetaType::QVariantList)
        return current;
    QStringList paths;
    for (const QVariant &entry : current)
        paths.append(entry.toMap().value(QStringLiteral("path")).toString());
    ZPUtilityBase::updateListOfNetworkDevices();
    QMap<QString, QString> selected;
    for (const QVariant &item : changeSet.toList()) {
        const QVariantMap record = item.toMap();
        const QString full = localPathOf(record.value(QStringLiteral("path")).toString(), channelType, profile);
        if (full.isEmpty())
            continue;
        if (record.value(QStringLiteral("chk")).toString() == QLatin1String("0"))
            paths.removeAll(full);
        else
            selected.insert(StandardPath::standardize(full), QStringLiteral("1"));
    }
    // The caller stores the resulting set; this only answers what it will be.
    return finalBackupSet(addToBackupset(selected, paths), current);
}
