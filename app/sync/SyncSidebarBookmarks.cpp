#include "app/sync/SyncSidebarBookmarks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

QString SyncSidebarBookmarks::bookmarksFile()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/gtk-3.0/bookmarks");
}

QStringList SyncSidebarBookmarks::read()
{
    QFile file(bookmarksFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

void SyncSidebarBookmarks::write(const QStringList &lines)
{
    const QString path = bookmarksFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const QString &line : lines)
        file.write(line.toUtf8() + '\n');
    file.commit();
}

// The name the sidebar shows: the label after the URL, else the folder's own name.
bool SyncSidebarBookmarks::isSyncItem(const QString &line, const QString &applicationName)
{
    const int space = line.indexOf(QLatin1Char(' '));
    QString name = space < 0 ? QString() : line.mid(space + 1);
    if (name.isEmpty())
        name = QFileInfo(QUrl(space < 0 ? line : line.left(space)).path()).fileName();
    return name.startsWith(applicationName + QStringLiteral("-Sync")) || name.startsWith(QStringLiteral("Cloud-Drive"));
}

bool SyncSidebarBookmarks::isSyncFolder(const QString &folder, const QString &applicationName)
{
    const QString withSlash = folder + QLatin1Char('/');
    return withSlash.contains(applicationName + QStringLiteral("-Sync")) ||
           withSlash.contains(QStringLiteral("Cloud-Drive"));
}

void SyncSidebarBookmarks::removeSyncItems(const QString &applicationName)
{
    const QStringList lines = read();
    QStringList kept;
    for (const QString &line : lines) {
        if (!isSyncItem(line, applicationName))
            kept << line;
    }
    if (kept.size() != lines.size())
        write(kept);
}

bool SyncSidebarBookmarks::hasSyncItem(const QString &applicationName)
{
    for (const QString &line : read()) {
        if (isSyncItem(line, applicationName))
            return true;
    }
    return false;
}

void SyncSidebarBookmarks::displayFolder(const QString &folder, const QString &applicationName)
{
    removeSyncItems(applicationName);
    displayFolderDuringAutoLogin(folder, applicationName);
}

void SyncSidebarBookmarks::displayFolderDuringAutoLogin(const QString &folder, const QString &applicationName)
{
    if (hasSyncItem(applicationName) || !isSyncFolder(folder, applicationName) || !QFileInfo(folder).isDir())
        return;
    QStringList lines = read();
    const QString url = QString::fromUtf8(QUrl::fromLocalFile(folder).toEncoded());
    // The label keeps the item recognisable whatever the folder's own name.
    QString label = QFileInfo(folder).fileName();
    if (!isSyncItem(url + QLatin1Char(' ') + label, applicationName))
        label = QStringLiteral("Cloud-Drive");
    lines.prepend(url + QLatin1Char(' ') + label);
    write(lines);
}
