#include "engine/remote/ConsoleBackupSetUpdate.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/MountTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleBackupSetReport.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"

#include <QCollator>
#include <QDir>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <unistd.h>

namespace {

bool isDedup(const QString &account)
{
    const int type = int(UserDS::userDsObject()->typeOfUser(account));
    return type == 1 || type == 2;
}

QString path(const QString &key, const QString &profile, const QString &account)
{
    return ConsoleBackupSetReport::profilePath(key, profile, account);
}

// Written by the user's own thread: the file is the user's, readable by the user alone.
bool writeUserFile(const QString &file, const QVariant &value)
{
    if (file.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!PropertyList::write(file, value))
        return false;
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

QVariantMap readUserDictionary(const QString &file, const QString &profile)
{
    return file.isEmpty() ? QVariantMap() : ProfileFiles::readDictionary(file, profile);
}

// The flag asks the engine to measure the set again; it is a machine file of the engine's.
void writeFlag(const QString &key, const QString &profile, const QString &account)
{
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    const QString format = ZPLocalizedString(key);
    if (home.isEmpty() || format == key)
        return;
    const QString flag = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(format, {home}));
    QDir().mkpath(QFileInfo(flag).absolutePath());
    SafeFile::replace(flag, account.toUtf8(), 0644);
}

QStringList volumeRoots()
{
    QStringList roots{QStringLiteral("/")};
    for (const MountTable::Mount &mount : MountTable::mounts())
        roots.append(mount.mountPoint);
    return roots;
}

// Paths a console may put in the set: absolute ones the profile's user can read, or that do not
// exist (shown as missing). Runs with the user's rights.
QStringList readableByUser(const QStringList &paths)
{
    QStringList kept;
    for (const QString &p : paths) {
        if (!p.startsWith(QLatin1Char('/')))
            continue;
        const QByteArray native = QFile::encodeName(p);
        if (QFileInfo::exists(p) && ::access(native.constData(), R_OK) != 0)
            continue;
        kept.append(p);
    }
    return kept;
}

} // namespace

QString ConsoleBackupSetUpdate::bootVolumePath()
{
    // The name the windowed application shows the boot volume under ("BootVolumeName"), so a path
    // the console took from it names the same volume.
    const QString key = QStringLiteral("BootVolumeName");
    const QString name = ZPLocalizedString(key);
    const bool usable = !name.isEmpty() && name != key && !name.contains(QLatin1Char('/'));
    return SystemLocations::volumesRoot() + QLatin1Char('/') + (usable ? name : QStringLiteral("Computer"));
}

QString ConsoleBackupSetUpdate::removeCurrentVolumePathComponent(const QString &given)
{
    const QString boot = bootVolumePath();
    QString trimmed = given;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (!given.contains(SystemLocations::volumesRoot(), Qt::CaseInsensitive) || given == QLatin1String("/") ||
        trimmed.compare(boot, Qt::CaseInsensitive) == 0 || given.size() <= boot.size())
        return given;
    if (!given.startsWith(boot, Qt::CaseInsensitive) || given.at(boot.size()) != QLatin1Char('/'))
        return given;
    return given.mid(boot.size());
}

QStringList ConsoleBackupSetUpdate::cleanPaths(const QVariantList &records, bool webSocketFlow)
{
    QStringList paths;
    for (const QVariant &record : records) {
        QString p = record.toMap().value(QStringLiteral("path")).toString();
        if (p.isEmpty())
            continue;
        if (p.contains(QLatin1Char('/'))) {
            const QString word = p.left(p.indexOf(QLatin1Char('/')));
            if (!word.isEmpty())
                p.remove(word);
            p.remove(QLatin1Char('\\'));
            if (webSocketFlow)
                p = removeCurrentVolumePathComponent(p);
            p = StandardPath::standardize(p);
        }
        paths.append(p);
    }
    return paths;
}

QStringList ConsoleBackupSetUpdate::orderedForSizes(const QStringList &paths, const QStringList &roots)
{
    QStringList volumes;
    QStringList folders;
    QStringList rest;
    for (const QString &p : paths) {
        if (!QFileInfo(p).isDir())
            rest.append(p);
        else if (roots.contains(p))
            volumes.append(p);
        else
            folders.append(p);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (QStringList *group : {&volumes, &folders, &rest})
        std::sort(group->begin(), group->end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return volumes + folders + rest;
}

void ConsoleBackupSetUpdate::saveDedupBackupsetData(const QStringList &paths, const QString &profile, const QString &account)
{
    const QString sizeFile = path(QStringLiteral("BackupsetSizePath"), profile, account);
    const QString entriesFile = ConsoleBackupSetReport::accountFile(profile, account, QStringLiteral("NewBackupsetSize.plist"));
    const QString orderFile = ConsoleBackupSetReport::accountFile(profile, account, QStringLiteral("NewBackupsetOrder.plist"));
    const QVariantMap oldSizes = readUserDictionary(sizeFile, profile);
    const QVariantMap oldEntries = readUserDictionary(entriesFile, profile);
    QVariantMap order;
    QVariantMap sizes;
    QVariantMap entries;
    const QStringList ordered = orderedForSizes(paths, volumeRoots());
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        const QString &p = ordered.at(i);
        order.insert(QString::number(i), p);
        if (oldEntries.contains(p)) {
            entries.insert(p, oldEntries.value(p));
        } else {
            const QFileInfo info(p);
            entries.insert(p, !info.exists() ? QVariantMap()
                                             : QVariantMap{{QStringLiteral("IsFile"), info.isDir() ? QStringLiteral("0")
                                                                                                   : QStringLiteral("1")}});
        }
        sizes.insert(p, QString::number(oldSizes.value(p).toString().toULongLong()));
    }
    writeUserFile(orderFile, order);
    writeUserFile(sizeFile, sizes);
    writeUserFile(entriesFile, entries);
}

void ConsoleBackupSetUpdate::saveLocalBackup(const QStringList &paths, const QString &profile, const QString &account)
{
    const QString firstFile = path(QStringLiteral("LocalBackupsetSizePath"), profile, account);
    const QString secondFile = path(QStringLiteral("NewLocalBackupsetSizePath"), profile, account);
    const QVariantMap old = readUserDictionary(firstFile, profile);
    const QStringList roots = volumeRoots();
    QVariantMap sizes;
    for (const QString &p : paths) {
        if (QFileInfo(p).isDir() && roots.contains(p)) {
            const QStorageInfo volume(p);
            const qint64 used = volume.bytesTotal() > 0 ? volume.bytesTotal() - volume.bytesFree() : 0;
            sizes.insert(p, QString::number(quint64(std::max<qint64>(used, 0))));
        } else {
            sizes.insert(p, old.contains(p) ? old.value(p) : QVariant(QStringLiteral("--")));
        }
    }
    // The application's size pass may hold the files for a moment: a few attempts, a second apart.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            QThread::sleep(1);
        if (!writeUserFile(firstFile, sizes))
            continue;
        QVariantMap second = readUserDictionary(secondFile, profile);
        bool changed = false;
        for (const QString &p : second.keys())
            if (!sizes.contains(p))
                changed = second.remove(p) > 0 || changed;
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            if (!second.contains(it.key())) {
                second.insert(it.key(), it.value());
                changed = true;
            }
        }
        if (!changed || writeUserFile(secondFile, second))
            return;
    }
    remoteTrace(QStringLiteral("Local size files not written after 3 attempts. Profile: %1").arg(profile));
}

void ConsoleBackupSetUpdate::updateBackupset(const QStringList &given, const QString &setType, const QString &profile,
                                             const QString &account)
{
    remoteTrace(QStringLiteral("Backupset channel Update BackupSet. \t\t\t User: %1 Profile: %2").arg(account, profile));
    writeSet(given, setType, profile, account, false);
    if (const auto services = RemoteEngineServices::installed())
        services->sendToProfile(
            {{QStringLiteral("type"), QStringLiteral("RemoteManage")},
             {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                                  {QStringLiteral("UserName"), account},
                                                  {QStringLiteral("ChannelType"), setType}}}},
            100, profile, account, false);
}

QStringList ConsoleBackupSetUpdate::writeSet(const QStringList &given, const QString &setType, const QString &profile,
                                             const QString &account, bool merge)
{
    const bool online = setType == QLatin1String("OnlineBackupSet");
    const bool dedupOnline = online && isDedup(account);
    const QString boot = bootVolumePath();
    bool changed = false;
    QStringList paths;
    // A size pass of the old set would write its figures over the new files.
    if (const auto services = RemoteEngineServices::installed())
        services->stopBackgroundSizeCalculator(!online);
    const bool done = runWithProfileUserRights(profile, [&] {
        for (const QString &p : given)
            paths.append(p == boot ? QStringLiteral("/") : p);
        paths = readableByUser(paths);
        paths.removeDuplicates();
        const QString firstFile = path(online ? QStringLiteral("BackupsetSizePath") : QStringLiteral("LocalBackupsetSizePath"),
                                       profile, account);
        const QString secondFile = path(online ? QStringLiteral("NewOnlineBackupsetSizePath")
                                               : QStringLiteral("NewLocalBackupsetSizePath"),
                                        profile, account);
        const QStringList remembered = readUserDictionary(firstFile, profile).keys();
        if (online)
            saveDedupBackupsetData(paths, profile, account);
        else if (!merge)
            saveLocalBackup(paths, profile, account);
        if (!dedupOnline) {
            QVariantMap first = merge ? QVariantMap() : readUserDictionary(firstFile, profile);
            QVariantMap second = merge ? QVariantMap() : readUserDictionary(secondFile, profile);
            for (const QString &p : paths) {
                if (merge || remembered.isEmpty() || !remembered.contains(p)) {
                    first.insert(p, QStringLiteral("--"));
                    second.insert(p, QStringLiteral("--"));
                    changed = true;
                }
            }
            for (const QString &p : second.keys())
                if (!paths.contains(p))
                    second.remove(p);
            writeUserFile(firstFile, first);
            writeUserFile(secondFile, second);
        }
        QVariantList list;
        for (const QString &p : paths)
            list.append(p);
        writeUserFile(path(online ? QStringLiteral("BackupsetPath") : QStringLiteral("LocalBackupsetPath"), profile, account),
                      list);
        // The application takes the local set's copy in place of its own set when told of the
        // change: it lies in the profile's account folder, the user's, so the application can.
        if (!online && !account.contains(QLatin1Char('/')))
            writeUserFile(path(QStringLiteral("TempLocalBackupsetPath"), profile, account), list);
        return true;
    });
    if (!done) {
        remoteTrace(QStringLiteral("Backupset channel. set not written: no user for the profile. User: %1 Profile: %2")
                        .arg(account, profile));
        return {};
    }
    if (changed)
        writeFlag(online ? QStringLiteral("BackupsetSizeFlagPath") : QStringLiteral("LocalBackupsetSizeFlagPath"), profile,
                  account);
    if (dedupOnline)
        if (const auto services = RemoteEngineServices::installed()) {
            services->onlineSetChangedForDedup(account, profile);
            services->stopBackupAndRestartEnumerationAndBackup({{QStringLiteral("userName"), account},
                                                                {QStringLiteral("profileName"), profile},
                                                                {QStringLiteral("cancelType"), 5}});
        }
    return paths;
}
