#include "app/restore/RestoreSetFiles.h"

#include "app/onlinebackup/TreeViewNode.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "app/signin/QVAccountFiles.h"

#include <QFile>

namespace {

const QString kFileName = QStringLiteral("FileName");
const QString kFileType = QStringLiteral("FileType");
const QString kFileSize = QStringLiteral("fileSize");
const QString kFileVersion = QStringLiteral("fileVersion");
const QString kFile = QStringLiteral("File");
const QString kFolder = QStringLiteral("Folder");

int pathsNumber(RestoreSetFiles::Kind kind)
{
    switch (kind) {
    case RestoreSetFiles::Kind::LocalDevice: return 115;
    case RestoreSetFiles::Kind::Snapshot: return 1;
    case RestoreSetFiles::Kind::Online: return 114;
    case RestoreSetFiles::Kind::DedupTrash: return 0;
    }
    return 114;
}

int sizeNumber(RestoreSetFiles::Kind kind)
{
    switch (kind) {
    case RestoreSetFiles::Kind::LocalDevice: return 116;
    case RestoreSetFiles::Kind::Snapshot: return 3;
    case RestoreSetFiles::Kind::Online: return 87;
    case RestoreSetFiles::Kind::DedupTrash: return 2;
    }
    return 87;
}

QVariantList readArray(const QString &path)
{
    const QVariant value = QFile::exists(path) ? PropertyList::read(path) : QVariant();
    return value.metaType().id() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

} // namespace

RestoreSetFiles::Kind RestoreSetFiles::kindFor(bool isLocalDiskRestore, bool isSnapshotForDedup)
{
    if (isLocalDiskRestore)
        return Kind::LocalDevice;
    return isSnapshotForDedup ? Kind::Snapshot : Kind::Online;
}

QString RestoreSetFiles::pathsFile(Kind kind) { return QVAccountFiles::catalogue(pathsNumber(kind)); }
QString RestoreSetFiles::sizeFile(Kind kind) { return QVAccountFiles::catalogue(sizeNumber(kind)); }

RestoreSetFiles::RestoreSetFiles(Kind kind, Account account, QString sourceVolume)
    : mKind(kind), mAccount(std::move(account)), mVolume(std::move(sourceVolume))
{
}

QString RestoreSetFiles::rewrittenPath(const QString &path) const
{
    // An empty sign-in name would insert the user name between every character.
    if (mAccount.isVornUser || mAccount.loggedUserName.isEmpty() || !path.contains(QLatin1String("BackUp_nightly")))
        return path;
    QString rewritten = path;
    return rewritten.replace(mAccount.loggedUserName, mAccount.userName);
}

bool RestoreSetFiles::save(const QStringList &chosen, const ItemLookup &lookup) const
{
    const QString sizePath = sizeFile(mKind);
    const QVariantList previous = readArray(sizePath);
    if (chosen.isEmpty()) {
        clear();
        return false;
    }
    const bool snapshot = mKind == Kind::Snapshot;
    QVariantMap paths;
    QVariantList sizes;
    for (const QString &chosenPath : chosen) {
        QVariantMap record{{kFileName, chosenPath}};
        if (const TreeViewNode *item = lookup ? lookup(chosenPath) : nullptr) {
            const QString path = rewrittenPath(chosenPath);
            record.insert(kFileName, path);
            paths.insert(path, item->isAFile);
            record.insert(kFileType, item->isAFile ? kFile : kFolder);
            record.insert(kFileSize, QString::number(item->mSize));
            if (snapshot && item->isAFile)
                record.insert(kFileVersion, item->fileVersion);
        } else {
            // Not loaded: the type and size saved last time stand, when there are any.
            for (const QVariant &entry : previous) {
                const QVariantMap old = entry.toMap();
                if (PlistValue::stringValue(old.value(kFileName)) != chosenPath)
                    continue;
                const QString type = PlistValue::stringValue(old.value(kFileType));
                paths.insert(chosenPath, type == kFile);
                record.insert(kFileType, type);
                record.insert(kFileSize, old.value(kFileSize));
                if (snapshot && old.contains(kFileVersion))
                    record.insert(kFileVersion, old.value(kFileVersion));
                break;
            }
        }
        sizes.append(record);
    }
    const QString pathsPath = pathsFile(mKind);
    if (mKind == Kind::LocalDevice)
        QVAccountFiles::writeDictionary(pathsPath, {{mVolume, paths}});
    else
        QVAccountFiles::writeDictionary(pathsPath, paths);
    if (!PropertyList::write(sizePath, sizes))
        QVAccountFiles::trace(QStringLiteral("Failed to write %1").arg(sizePath));
    return true;
}

void RestoreSetFiles::clear() const
{
    const QString pathsPath = pathsFile(mKind);
    if (QFile::exists(pathsPath)) {
        QVariantMap volumes;
        if (mKind == Kind::LocalDevice)
            volumes = QVAccountFiles::readDictionary(pathsPath);
        if (volumes.size() >= 2) {
            volumes.remove(mVolume);
            QVAccountFiles::writeDictionary(pathsPath, volumes);
        } else {
            QVAccountFiles::removeFile(pathsPath);
        }
    }
    QVAccountFiles::removeFile(sizeFile(mKind));
}

void RestoreSetFiles::moveItems(const QString &from, const QString &to) const
{
    const auto moved = [&from, &to](const QString &path) {
        return path == from || path.startsWith(from + QLatin1Char('/')) ? to + path.mid(from.size()) : path;
    };
    const QString sizePath = sizeFile(mKind);
    QVariantList sizes = readArray(sizePath);
    if (sizes.isEmpty())
        return;
    for (QVariant &entry : sizes) {
        QVariantMap record = entry.toMap();
        record.insert(kFileName, moved(PlistValue::stringValue(record.value(kFileName))));
        entry = record;
    }
    if (!PropertyList::write(sizePath, sizes))
        QVAccountFiles::trace(QStringLiteral("Failed to write %1").arg(sizePath));
}
