#include "standins/synchelper/SyncHelperSync.h"

#include "common/platform/PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {
// Names starting with a dot stay on their side, in the folder and in the service alike, so a pass
// never moves them again and again.
bool isHidden(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(parts.begin(), parts.end(), [](const QString &part) { return part.startsWith(QLatin1Char('.')); });
}
} // namespace

SyncHelperSync::SyncHelperSync(const SyncHelperFiles &files, SyncHelperTransfer transfer, QString recentPath)
    : mFiles(files), mTransfer(std::move(transfer)), mRecent(std::move(recentPath))
{
}

QStringList SyncHelperSync::localFiles(const QString &folder)
{
    QStringList files;
    const QString root = QDir::cleanPath(folder);
    // Hidden entries are left out of the walk, and links are never followed.
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString path = info.filePath().mid(root.size());
        if (info.isSymLink() || !info.isFile() || isHidden(path))
            continue;
        files << path;
    }
    files.sort();
    return files;
}

SyncHelperSync::Outcome SyncHelperSync::run(const StatusSink &status) const
{
    Outcome outcome;
    const QString folder = mFiles.syncFolder();
    const std::optional<QStringList> remote = mTransfer.listRemote(&outcome.error);
    if (!remote)
        return outcome;
    const QStringList local = localFiles(folder);
    const QSet<QString> here(local.begin(), local.end());
    const QSet<QString> there(remote->begin(), remote->end());
    QStringList toFetch;
    for (const QString &path : *remote)
        // Never into or through a link: it could lead out of the folder.
        if (!here.contains(path) && !isHidden(path) && mFiles.isSelected(path) &&
            !QFileInfo(folder + path).isSymLink() && !SyncHelperFiles::passesThroughLink(folder, path))
            toFetch << path;
    QStringList toSend;
    for (const QString &path : local)
        if (!there.contains(path))
            toSend << path;
    if (toFetch.isEmpty() && toSend.isEmpty())
        return outcome;

    status(QStringLiteral("T1007||%1").arg(toFetch.size() + toSend.size()));
    const auto move = [&](const QStringList &paths, bool fetch) {
        for (int i = 0; i < paths.size(); ++i) {
            const QString &path = paths.at(i);
            status(QStringLiteral("%1||%2||%3").arg(fetch ? "T1009" : "T1008").arg(i + 1).arg(paths.size()));
            QString error;
            if (fetch ? mTransfer.fetch(path, folder, &error) : mTransfer.send(path, folder, &error)) {
                (fetch ? outcome.fetched : outcome.sent) << path;
                noteRecent(path, fetch ? kFetched : kSent);
            } else {
                outcome.failed << path + QStringLiteral(": ") + error;
            }
        }
    };
    move(toFetch, true);
    move(toSend, false);
    status(QStringLiteral("T1001"));
    return outcome;
}

void SyncHelperSync::noteRecent(const QString &path, const char *operation) const
{
    if (mRecent.isEmpty())
        return;
    QVariantList entries = PropertyList::read(mRecent).toList();
    entries.prepend(QVariantMap{{QStringLiteral("filename"), path},
                                {QStringLiteral("operation"), QString::fromLatin1(operation)}});
    while (entries.size() > kRecentLimit)
        entries.removeLast();
    QDir().mkpath(QFileInfo(mRecent).absolutePath());
    PropertyList::write(mRecent, entries);
}
