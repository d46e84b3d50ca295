#include "app/search/SearchRestoreSet.h"

#include "common/platform/PropertyList.h"
#include "app/restore/RestoreSetFiles.h"

namespace {

QString withoutTrailingSlash(const QString &path)
{
    QString result = path;
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

// A local device's set names paths relative to the device's backup root.
QString localName(const QString &path, bool stripTrailing)
{
    if (path.size() <= 1)
        return path;
    QString name = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    if (stripTrailing)
        name = withoutTrailingSlash(name);
    return name;
}

QString parentOf(const QString &path)
{
    const QString clean = withoutTrailingSlash(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

} // namespace

void SearchRestoreSet::add(const FileSystemNode &item, const QString &name)
{
    mSizes.insert(item.fullPath, item.isAFile);
    mRecords.append(QVariantMap{{QStringLiteral("FileName"), name},
                                {QStringLiteral("FileType"), item.isAFile ? QStringLiteral("File") : QStringLiteral("Folder")},
                                {QStringLiteral("fileSize"), QString::number(item.mSize)}});
}

SearchRestoreSet SearchRestoreSet::checkedItems(const QList<FileSystemNode> &items, const QSet<QString> &checked,
                                                bool localSearch)
{
    SearchRestoreSet set;
    QSet<QString> folders; // checked folders met so far, compared component-wise
    for (const FileSystemNode &item : items) {
        if (!checked.contains(item.fullPath))
            continue;
        if (localSearch) {
            set.add(item, localName(item.fullPath, !item.isAFile));
            continue;
        }
        if (!item.isAFile) {
            folders.insert(withoutTrailingSlash(item.fullPath));
        } else if (folders.contains(parentOf(item.fullPath))) {
            // Its folder, listed before it, restores it already.
            continue;
        }
        set.add(item, item.fullPath);
    }
    return set;
}

SearchRestoreSet SearchRestoreSet::oneItem(const FileSystemNode &item, bool localSearch)
{
    SearchRestoreSet set;
    set.add(item, localSearch ? localName(item.fullPath, true) : item.fullPath);
    return set;
}

bool SearchRestoreSet::write(bool localSearch, const QString &localVolume) const
{
    const RestoreSetFiles::Kind kind = localSearch ? RestoreSetFiles::Kind::LocalDevice : RestoreSetFiles::Kind::Online;
    const QVariant paths = localSearch ? QVariant(QVariantMap{{localVolume, mSizes}}) : QVariant(mSizes);
    return PropertyList::write(RestoreSetFiles::sizeFile(kind), mRecords)
           && PropertyList::write(RestoreSetFiles::pathsFile(kind), paths);
}
