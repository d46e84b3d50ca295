#include "app/onlinebackup/BackupSetFiles.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/platform/KeyedArchive.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

#include <algorithm>

namespace {

const QString kMappedKey = QStringLiteral("IsMappedDriveSelectedForBackup");
const QString kExpandedKey = QStringLiteral("IsExpanded");
const QString kHistoryKey = QStringLiteral("root");

QString usedSpace(const QString &path)
{
    const QStorageInfo info(path);
    if (!info.isValid() || info.bytesTotal() <= 0)
        return QStringLiteral("0");
    return QString::number(quint64(info.bytesTotal() - info.bytesFree()));
}

bool isVolumePath(const QString &path)
{
    return ZPUtility::listMountedVolumesPaths().contains(path);
}

} // namespace

BackupSetFiles::BackupSetFiles(Owner owner, QString userName)
    : mOwner(owner), mUserName(std::move(userName)), mPause([](int seconds) { QThread::sleep(seconds); }),
      mIsNetworkDrive([](const QString &path) { return ZPUtility::IsNetworkDrive(path); })
{
}

QString BackupSetFiles::file(int number) const
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(number);
}

QString BackupSetFiles::pathForDataFile() const
{
    switch (mOwner) {
    case Owner::Online:
    case Owner::NetworkDrive:
        return file(20);
    case Owner::LocalSheet:
        return file(22);
    case Owner::Other:
        break;
    }
    return {};
}

QString BackupSetFiles::pathForHistoryFile() const
{
    // Beside the set file it belongs to.
    const QString set = mOwner == Owner::NetworkDrive ? file(21) : pathForDataFile();
    return set.isEmpty() ? QString() : set + QStringLiteral(".history");
}

QStringList BackupSetFiles::readArray(const QString &path)
{
    QStringList paths;
    for (const QVariant &value : PropertyList::read(path).toList())
        if (value.metaType().id() == QMetaType::QString)
            paths << value.toString();
    return paths;
}

bool BackupSetFiles::writeArray(const QString &path, const QStringList &paths)
{
    return PropertyList::write(path, QVariant(paths));
}

void BackupSetFiles::split(const QStringList &paths, const QStringList &known, QStringList *main,
                           QStringList *net) const
{
    ZPUtility::updateListOfNetworkDevices();
    for (const QString &path : paths)
        (mIsNetworkDrive(path) || known.contains(path) ? net : main)->append(path);
}

void BackupSetFiles::writeExpandCollapse(bool hasNetworkDrive) const
{
    QVariantMap flags = PropertyList::readDictionary(file(121));
    flags.insert(kMappedKey, hasNetworkDrive ? QStringLiteral("YES") : QStringLiteral("NO"));
    flags.insert(kExpandedKey, hasNetworkDrive ? QStringLiteral("NO") : QStringLiteral("YES"));
    PropertyList::write(file(121), flags);
}

bool BackupSetFiles::saveNetworkDriveSet(const QStringList &selection)
{
    const QString target = file(21);
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return true;
    QStringList main, net;
    split(selection, readArray(target), &main, &net);
    QVariantMap flags = PropertyList::readDictionary(file(121));
    flags.insert(kMappedKey, net.isEmpty() ? QStringLiteral("NO") : QStringLiteral("YES"));
    PropertyList::write(file(121), flags);
    if (!writeArray(target, net)) {
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("Failed to store array : %1 \n for path : %2 state is : %3")
                .arg(net.join(QStringLiteral(", ")), target)
                .arg(0),
            true);
        return false;
    }
    saveBackupSetForSizeCalculation(net, true);
    return true;
}

bool BackupSetFiles::saveDataToDisk(const QSet<QString> &masked)
{
    if (mOwner == Owner::NetworkDrive) {
        QStringList selection = masked.values();
        std::sort(selection.begin(), selection.end());
        return saveNetworkDriveSet(selection);
    }
    const QString target = pathForDataFile();
    if (target.isEmpty() || !QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return true;
    QStringList selection = masked.values();
    std::sort(selection.begin(), selection.end());
    QStringList main, net;
    if (ZPUtility::isDedupServer() && mOwner == Owner::Online) {
        split(selection, readArray(file(21)), &main, &net);
        writeExpandCollapse(!net.isEmpty());
        writeArray(file(21), net);
    } else {
        main = selection;
    }
    if (!writeArray(target, main)) {
        // The original repaired the folder's permissions with a privileged script; we only
        // report, since the folder is the user's own.
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("Failed to store array : %1 \n for path : %2 state is : %3")
                .arg(main.join(QStringLiteral(", ")), target)
                .arg(0),
            true);
        return false;
    }
    saveBackupSetForSizeCalculation(main, false);
    if (mOwner == Owner::Online)
        saveBackupSetForSizeCalculation(net, true);
    saveBackupSetForSizeCalculationForDedup(main);
    return true;
}

void BackupSetFiles::saveEmptyDataToDisk()
{
    const QString target = mOwner == Owner::NetworkDrive ? file(21) : pathForDataFile();
    if (!target.isEmpty() && writeArray(target, {}))
        saveBackupSetForSizeCalculation({}, true);
}

void BackupSetFiles::saveHistoryDataToDisk(const QSet<QString> &history)
{
    if (ZPUtility::isDedupServer() && ZPUtility::checkDedupStatusFromPlist())
        return;
    const QString target = pathForHistoryFile();
    if (target.isEmpty() || !QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return;
    QStringList paths = history.values();
    std::sort(paths.begin(), paths.end());
    KeyedArchive::write(target, {{kHistoryKey, QVariant(paths)}});
}

QSet<QString> BackupSetFiles::loadTreePaths(bool remoteForm) const
{
    QStringList stored = readArray(pathForDataFile());
    if (mOwner == Owner::Online || mOwner == Owner::NetworkDrive) {
        stored += readArray(file(21));
    } else if (const auto archive = KeyedArchive::read(pathForHistoryFile())) {
        for (const QVariant &value : archive->value(kHistoryKey).toList())
            stored << value.toString();
    }
    QSet<QString> tree;
    for (const QString &path : std::as_const(stored))
        if (!path.isEmpty())
            // Every stored network-drive path that is not a volume path lies on the boot volume.
            tree.insert(SelectionPaths::treePath(path, remoteForm || mOwner == Owner::NetworkDrive));
    return tree;
}

bool BackupSetFiles::seprateNetworkDriveBackupSet()
{
    QStringList set = readArray(file(20));
    set.removeDuplicates();
    QStringList main, net;
    split(set, {}, &main, &net);
    const bool moved = !net.isEmpty();
    writeArray(file(20), main);
    saveBackupSetForSizeCalculationForDedup(main);
    net += readArray(file(21));
    writeArray(file(21), net);
    saveBackupSetForSizeCalculation(net, true);
    writeExpandCollapse(!net.isEmpty());
    return moved;
}

bool BackupSetFiles::writeWithRetries(const QString &path, const QVariant &value)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (PropertyList::write(path, value))
            return true;
        if (attempt < 2)
            mPause(1);
    }
    return false;
}

void BackupSetFiles::saveBackupSetForSizeCalculation(const QStringList &paths, bool isNetworkDrive)
{
    QString sizeFile, mergeFile, flagFile;
    if (mOwner == Owner::Online) {
        if (ZPUtility::isDedupServer() && ZPUtility::checkDedupStatusFromPlist() && !isNetworkDrive)
            return;
        sizeFile = file(isNetworkDrive ? 81 : 80);
        mergeFile = isNetworkDrive ? QString() : file(127);
        flagFile = file(88);
    } else if (mOwner == Owner::LocalSheet) {
        sizeFile = file(86);
        mergeFile = file(128);
        flagFile = file(89);
    } else if (mOwner == Owner::NetworkDrive) {
        sizeFile = file(81);
        flagFile = file(88);
    } else {
        return;
    }
    const QVariantMap old = PropertyList::readDictionary(sizeFile);
    QVariantMap sizes;
    for (const QString &path : paths) {
        const QString disk = SelectionPaths::diskPath(path);
        const QFileInfo info(disk);
        if ((path == QStringLiteral("/") || isVolumePath(path)) && info.isDir())
            sizes.insert(path, usedSpace(disk));
        else if (mOwner == Owner::NetworkDrive && !info.isDir())
            // A file's own size; "--" when it cannot be read.
            sizes.insert(path, info.exists() ? QString::number(info.size()) : QStringLiteral("--"));
        else
            sizes.insert(path, old.contains(path) ? old.value(path) : QVariant(QStringLiteral("--")));
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool ok = PropertyList::write(sizeFile, sizes);
        if (ok && !mergeFile.isEmpty()) {
            const QVariantMap before = PropertyList::readDictionary(mergeFile);
            QVariantMap merged;
            for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
                merged.insert(it.key(), before.contains(it.key()) ? before.value(it.key()) : it.value());
            if (merged != before)
                ok = PropertyList::write(mergeFile, merged);
        }
        if (ok)
            break;
        if (attempt < 2)
            mPause(1);
    }
    SafeFile::replace(flagFile, mUserName.toUtf8());
}

void BackupSetFiles::setSizeCalculationFlagForFiles(const QStringList &paths)
{
    QString sizeFile, flagFile;
    if (mOwner == Owner::Online) {
        sizeFile = file(80);
        flagFile = file(88);
    } else if (mOwner == Owner::LocalSheet) {
        sizeFile = file(86);
        flagFile = file(89);
    } else {
        return;
    }
    QVariantMap sizes;
    for (const QString &path : paths) {
        const QFileInfo info(SelectionPaths::diskPath(path));
        sizes.insert(path, info.isDir() ? QStringLiteral("--") : QString::number(info.exists() ? info.size() : 0));
    }
    if (!writeWithRetries(sizeFile, sizes))
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("The size file %1 could not be written").arg(sizeFile), true);
    SafeFile::replace(flagFile, mUserName.toUtf8());
}

void BackupSetFiles::saveBackupSetForSizeCalculationForDedup(const QStringList &paths)
{
    if (mOwner != Owner::Online)
        return;
    const QString sizeFile = file(82), orderFile = file(83), oldSize = file(84), oldOrder = file(85);
    if (QFileInfo::exists(oldSize) && !QFileInfo::exists(sizeFile)) {
        writeWithRetries(sizeFile, PropertyList::readDictionary(oldSize));
        PropertyList::write(orderFile, PropertyList::readDictionary(oldOrder));
        QFile::remove(oldSize);
        QFile::remove(oldOrder);
        return;
    }
    if (QFileInfo::exists(oldSize)) {
        QFile::remove(oldSize);
        QFile::remove(oldOrder);
    }
    const QVariantMap old = PropertyList::readDictionary(sizeFile);
    QStringList volumes, folders, rest;
    for (const QString &path : paths) {
        const QFileInfo info(SelectionPaths::diskPath(path));
        if (info.isDir() && (path == QStringLiteral("/") || isVolumePath(path)))
            volumes << path;
        else if (info.isDir())
            folders << path;
        else
            rest << path;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (QStringList *group : {&volumes, &folders, &rest})
        std::sort(group->begin(), group->end(), collator);
    const QStringList ordered = volumes + folders + rest;
    QVariantMap sizes, order;
    for (int i = 0; i < ordered.size(); ++i) {
        const QString &path = ordered.at(i);
        QVariant record = old.value(path);
        if (!record.isValid()) {
            const QFileInfo info(SelectionPaths::diskPath(path));
            QVariantMap fresh;
            if (info.exists())
                fresh.insert(QStringLiteral("IsFile"), info.isDir() ? QStringLiteral("0") : QStringLiteral("1"));
            record = fresh;
        }
        sizes.insert(path, record);
        order.insert(QString::number(i), path);
    }
    PropertyList::write(orderFile, order);
    writeWithRetries(sizeFile, sizes);
}
