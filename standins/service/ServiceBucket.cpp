#include "ServiceBucket.h"

#include "ServiceJsonWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

ServiceBucket::ServiceBucket(QString journalPath, int maxVersions)
    : mJournalPath(std::move(journalPath)), mMaxVersions(qMax(1, maxVersions))
{
}

namespace {
// The folder of a normalized path ("/a/b" -> "/a", "/a" -> "/"): asked for every file stored.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Whether a path is already in normal form: "/" then non-empty names, none "." or "..".
bool isNormal(const QString &path)
{
    if (path.size() < 2 || path.at(0) != QLatin1Char('/') || path.endsWith(QLatin1Char('/')))
        return false;
    qsizetype start = 1;
    while (start <= path.size()) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const QStringView name = QStringView(path).sliced(start, end - start);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return false;
        start = end + 1;
    }
    return true;
}
} // namespace

QString ServiceBucket::normalize(const QString &path, bool *ok)
{
    if (isNormal(path)) {
        if (ok)
            *ok = true;
        return path;
    }
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) {
            if (ok)
                *ok = false;
            return {};
        }
        parts.append(part);
    }
    if (ok)
        *ok = !parts.isEmpty();
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool ServiceBucket::load(QString *error)
{
    mFiles.clear();
    mTrash.clear();
    mFolders.clear();
    mTrashFolders.clear();
    mFolderSeekIds.clear();
    mFolderRowIds.clear();
    mNextSeekId = 1;
    mNextRowId = 1;
    QFile file(mJournalPath);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    mReplaying = true;
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject()) {
            // A line cut short by a crash ends the journal; everything before it stands.
            qWarning("bucket journal %s: line %d is damaged, ignoring the rest", qPrintable(mJournalPath),
                     lineNumber);
            break;
        }
        const QVariantMap record = doc.object().toVariantMap();
        apply(record.value(QStringLiteral("op")).toString(), record);
    }
    mReplaying = false;
    return true;
}

void ServiceBucket::append(const QJsonObject &record)
{
    appendLine(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

void ServiceBucket::appendLine(QByteArray line)
{
    if (mReplaying)
        return;
    // The journal stays open: a backup appends a line per file, and opening the file each time
    // cost more than the line. Each line is handed to the system as it is made.
    if (!mJournal) {
        QDir().mkpath(QFileInfo(mJournalPath).absolutePath());
        auto journal = std::make_unique<QFile>(mJournalPath);
        if (!journal->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            qWarning("cannot append to %s: %s", qPrintable(mJournalPath), qPrintable(journal->errorString()));
            return;
        }
        mJournal = std::move(journal);
    }
    line += '\n';
    if (mJournal->write(line) != line.size()) {
        qWarning("cannot append to %s: %s", qPrintable(mJournalPath), qPrintable(mJournal->errorString()));
        // Opened again for the next change, so a passing fault does not stop every later one.
        mJournal.reset();
    }
}

void ServiceBucket::apply(const QString &op, const QVariantMap &record)
{
    const QString path = record.value(QStringLiteral("path")).toString();
    if (op == QLatin1String("put")) {
        Version v;
        v.blob = record.value(QStringLiteral("blob")).toString();
        v.md5 = record.value(QStringLiteral("md5")).toString();
        v.size = record.value(QStringLiteral("size")).toLongLong();
        v.mtimeMs = record.value(QStringLiteral("mtime")).toLongLong();
        v.mode = record.value(QStringLiteral("mode")).toInt();
        v.storedMs = record.value(QStringLiteral("stored")).toLongLong();
        const SeekIds ids{record.value(QStringLiteral("fileSeekId")).toString(),
                          record.value(QStringLiteral("folderSeekId")).toString(),
                          record.value(QStringLiteral("fullPathSeekId")).toString()};
        applyPut(path, v, record.value(QStringLiteral("keep")).toBool(), ids);
    } else if (op == QLatin1String("folder")) {
        putFolder(path, record.value(QStringLiteral("mode")).toInt(),
                  record.value(QStringLiteral("mtime")).toLongLong());
    } else if (op == QLatin1String("trash")) {
        moveToTrash(path);
    } else if (op == QLatin1String("putback")) {
        putBack(path);
    } else if (op == QLatin1String("purge")) {
        purge(path);
    } else if (op == QLatin1String("rename")) {
        rename(path, record.value(QStringLiteral("to")).toString());
    }
}

QString ServiceBucket::folderSeekIdFor(const QString &folder)
{
    auto it = mFolderSeekIds.find(folder);
    if (it == mFolderSeekIds.end())
        it = mFolderSeekIds.insert(folder, QString::number(mNextSeekId++));
    return it.value();
}

void ServiceBucket::numberFolders(const QString &path)
{
    QStringList missing;
    for (QString folder = parentOf(path); folder != QLatin1String("/") && !mFolderRowIds.contains(folder);
         folder = parentOf(folder))
        missing.prepend(folder);
    for (const QString &folder : std::as_const(missing))
        mFolderRowIds.insert(folder, mNextRowId++);
}

void ServiceBucket::applyPut(const QString &path, const Version &version, bool keepVersions,
                             const SeekIds &seekIds)
{
    auto it = mFiles.find(path);
    if (it == mFiles.end()) {
        Entry entry;
        entry.path = path;
        if (seekIds.isComplete()) {
            // The client's own ids, so that what it computes matches what the service reports.
            entry.folderSeekId = seekIds.folder;
            entry.fileSeekId = seekIds.file;
            entry.fullPathSeekId = seekIds.fullPath;
        } else {
            entry.folderSeekId = folderSeekIdFor(parentOf(path));
            entry.fileSeekId = QString::number(mNextSeekId++);
            entry.fullPathSeekId = entry.folderSeekId + QLatin1Char('-') + entry.fileSeekId;
        }
        numberFolders(path);
        entry.rowId = mNextRowId++;
        it = mFiles.insert(path, entry);
    }
    Version v = version;
    QList<Version> &versions = it->versions;
    if (!keepVersions && !versions.isEmpty()) {
        v.number = versions.constLast().number;
        versions.last() = v;
        return;
    }
    v.number = versions.isEmpty() ? 1 : versions.constLast().number + 1;
    versions.append(v);
    while (versions.size() > mMaxVersions)
        versions.removeFirst();
}

ServiceBucket::PutResult ServiceBucket::put(const QString &path, const QString &blob, const QString &md5,
                                            qint64 size, qint64 mtimeMs, int mode, bool keepVersions,
                                            const SeekIds &seekIds)
{
    PutResult result;
    const Entry *existing = file(path);
    if (existing && existing->latest().md5 == md5 && existing->latest().size == size &&
        existing->latest().mtimeMs == mtimeMs) {
        result.kind = PutKind::InSync;
        result.entry = *existing;
        return result;
    }
    result.kind = existing ? PutKind::Incremental : PutKind::Full;
    Version v;
    v.blob = blob;
    v.md5 = md5;
    v.size = size;
    v.mtimeMs = mtimeMs;
    v.mode = mode;
    v.storedMs = QDateTime::currentMSecsSinceEpoch();
    applyPut(path, v, keepVersions, seekIds);
    // Written straight as the line QJsonDocument would make of it (keys in QJsonObject's order):
    // a backup appends one for every file.
    ServiceJsonWriter line;
    line.beginObject();
    line.key(QLatin1StringView("blob"));
    line.string(blob);
    if (seekIds.isComplete()) {
        line.key(QLatin1StringView("fileSeekId"));
        line.string(seekIds.file);
        line.key(QLatin1StringView("folderSeekId"));
        line.string(seekIds.folder);
        line.key(QLatin1StringView("fullPathSeekId"));
        line.string(seekIds.fullPath);
    }
    line.key(QLatin1StringView("keep"));
    line.boolean(keepVersions);
    line.key(QLatin1StringView("md5"));
    line.string(md5);
    line.key(QLatin1StringView("mode"));
    line.integer(mode);
    line.key(QLatin1StringView("mtime"));
    line.integer(mtimeMs);
    line.key(QLatin1StringView("op"));
    line.string(u"put");
    line.key(QLatin1StringView("path"));
    line.string(path);
    line.key(QLatin1StringView("size"));
    line.integer(size);
    line.key(QLatin1StringView("stored"));
    line.integer(v.storedMs);
    line.endObject();
    appendLine(line.take());
    result.entry = *file(path);
    return result;
}

const ServiceBucket::Entry *ServiceBucket::file(const QString &path) const
{
    auto it = mFiles.constFind(path);
    return it == mFiles.cend() ? nullptr : &it.value();
}

bool ServiceBucket::putFolder(const QString &path, int mode, qint64 mtimeMs)
{
    // The same folder sent again changes nothing.
    if (const auto held = mFolders.constFind(path);
        held != mFolders.constEnd() && held->mode == mode && held->mtimeMs == mtimeMs)
        return false;
    // The folder's own row id, numbered with the folders that hold files.
    numberFolders(path + QStringLiteral("/_"));
    Folder &entry = mFolders[path];
    entry.mode = mode;
    entry.mtimeMs = mtimeMs;
    entry.rowId = mFolderRowIds.value(path);
    append({{QStringLiteral("op"), QStringLiteral("folder")},
            {QStringLiteral("path"), path},
            {QStringLiteral("mode"), mode},
            {QStringLiteral("mtime"), mtimeMs}});
    return true;
}

const ServiceBucket::Folder *ServiceBucket::folder(const QString &path, bool inTrash) const
{
    const QMap<QString, Folder> &folders = inTrash ? mTrashFolders : mFolders;
    auto it = folders.constFind(path);
    return it == folders.cend() ? nullptr : &it.value();
}

QMap<QString, ServiceBucket::Folder> ServiceBucket::emptyFoldersUnder(const QString &folder,
                                                                      bool inTrash) const
{
    const QMap<QString, Folder> &folders = inTrash ? mTrashFolders : mFolders;
    const QMap<QString, Entry> &files = inTrash ? mTrash : mFiles;
    QMap<QString, Folder> found;
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    for (auto it = folders.lowerBound(folder); it != folders.cend(); ++it) {
        if (it.key() != folder && !it.key().startsWith(prefix)) {
            // Names such as "/a b" sort between "/a" and "/a/"; past the prefix nothing is inside.
            if (it.key() > prefix)
                break;
            continue;
        }
        const QString inside = it.key() + QLatin1Char('/');
        const auto first = files.lowerBound(inside);
        if (first == files.cend() || !first.key().startsWith(inside))
            found.insert(it.key(), it.value());
    }
    return found;
}

const ServiceBucket::Entry *ServiceBucket::trashed(const QString &path) const
{
    auto it = mTrash.constFind(path);
    return it == mTrash.cend() ? nullptr : &it.value();
}

const ServiceBucket::Version *ServiceBucket::version(const QString &path, int number, bool inTrash) const
{
    const Entry *entry = inTrash ? trashed(path) : file(path);
    if (!entry || entry->versions.isEmpty())
        return nullptr;
    if (number <= 0)
        return &entry->latest();
    for (const Version &v : entry->versions)
        if (v.number == number)
            return &v;
    return nullptr;
}

template <typename Value>
QStringList ServiceBucket::pathsUnder(const QMap<QString, Value> &map, const QString &path)
{
    QStringList paths;
    if (map.contains(path))
        paths.append(path);
    const QString prefix = path == QLatin1String("/") ? path : path + QLatin1Char('/');
    for (auto it = map.lowerBound(prefix); it != map.cend() && it.key().startsWith(prefix); ++it)
        paths.append(it.key());
    return paths;
}

QList<ServiceBucket::Entry> ServiceBucket::list(const QString &folder, bool recursive, bool inTrash) const
{
    const QMap<QString, Entry> &map = inTrash ? mTrash : mFiles;
    QList<Entry> entries;
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    for (const QString &path : pathsUnder(map, folder)) {
        if (!recursive && path != folder && path.indexOf(QLatin1Char('/'), prefix.size()) >= 0)
            continue;
        entries.append(map.value(path));
    }
    return entries;
}

QList<ServiceBucket::Entry> ServiceBucket::listPage(const QString &folder, bool inTrash, const QString &after,
                                                    qsizetype limit) const
{
    const QMap<QString, Entry> &map = inTrash ? mTrash : mFiles;
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    QList<Entry> page;
    auto it = !after.isEmpty() && after >= folder ? map.upperBound(after) : map.lowerBound(folder);
    for (; it != map.cend() && page.size() < limit; ++it) {
        if (it.key().startsWith(prefix) || it.key() == folder)
            page.append(it.value());
        else if (it.key() > prefix)
            break; // past the folder; names such as "/a b" sort between "/a" and "/a/" and are skipped
    }
    return page;
}

int ServiceBucket::moveToTrash(const QString &path)
{
    const QStringList paths = pathsUnder(mFiles, path);
    for (const QString &p : paths)
        mTrash.insert(p, mFiles.take(p));
    // A folder entry goes with the folder it lies in, so a trash restore makes it again.
    const QStringList folders = pathsUnder(mFolders, path);
    for (const QString &p : folders)
        mTrashFolders.insert(p, mFolders.take(p));
    const int moved = int(paths.size() + folders.size());
    if (moved > 0)
        append({{QStringLiteral("op"), QStringLiteral("trash")}, {QStringLiteral("path"), path}});
    return moved;
}

int ServiceBucket::putBack(const QString &path)
{
    int moved = 0;
    for (const QString &p : pathsUnder(mTrash, path)) {
        if (mFiles.contains(p))
            continue;
        mFiles.insert(p, mTrash.take(p));
        ++moved;
    }
    // A folder entry holds no content that a newer one could have replaced.
    for (const QString &p : pathsUnder(mTrashFolders, path)) {
        mFolders.insert(p, mTrashFolders.take(p));
        ++moved;
    }
    if (moved > 0)
        append({{QStringLiteral("op"), QStringLiteral("putback")}, {QStringLiteral("path"), path}});
    return moved;
}

int ServiceBucket::purge(const QString &path)
{
    const QStringList paths = pathsUnder(mTrash, path);
    for (const QString &p : paths)
        mTrash.remove(p);
    const QStringList folders = pathsUnder(mTrashFolders, path);
    for (const QString &p : folders)
        mTrashFolders.remove(p);
    const int removed = int(paths.size() + folders.size());
    if (removed > 0)
        append({{QStringLiteral("op"), QStringLiteral("purge")}, {QStringLiteral("path"), path}});
    return removed;
}

int ServiceBucket::rename(const QString &from, const QString &to)
{
    if (from == QLatin1String("/") || to == QLatin1String("/") || from == to ||
        to.startsWith(from + QLatin1Char('/')))
        return 0;
    const auto target = [&](const QString &p) { return to + p.mid(from.size()); };
    const QStringList paths = pathsUnder(mFiles, from);
    const QStringList folders = pathsUnder(mFolders, from);
    for (const QString &p : paths + folders)
        if (mFiles.contains(target(p)))
            return 0;
    for (const QString &p : paths) {
        Entry entry = mFiles.take(p);
        entry.path = target(p);
        numberFolders(entry.path);
        mFiles.insert(entry.path, std::move(entry));
    }
    for (const QString &p : folders) {
        Folder entry = mFolders.take(p);
        const QString moved = target(p);
        numberFolders(moved + QStringLiteral("/_"));
        entry.rowId = mFolderRowIds.value(moved);
        mFolders.insert(moved, entry);
    }
    const int moved = int(paths.size() + folders.size());
    if (moved > 0)
        append({{QStringLiteral("op"), QStringLiteral("rename")},
                {QStringLiteral("path"), from},
                {QStringLiteral("to"), to}});
    return moved;
}

const ServiceBucket::Entry *ServiceBucket::findByChecksum(const QString &md5) const
{
    for (const Entry &entry : mFiles)
        for (const Version &v : entry.versions)
            if (v.md5 == md5)
                return &entry;
    return nullptr;
}

qint64 ServiceBucket::usedBytes() const
{
    qint64 used = 0;
    for (const Entry &entry : mFiles)
        used += entry.latest().size;
    return used;
}
