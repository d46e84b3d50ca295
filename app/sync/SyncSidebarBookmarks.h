#pragma once

#include <QString>
#include <QStringList>

// The sync folder's item in the file managers' sidebar: a line of the GTK bookmarks file
// ("file:///path name"). Sync items are the ones whose name begins with "<application>-Sync" or
// "Cloud-Drive"; at most one is kept.
class SyncSidebarBookmarks {
public:
    // The bookmarks file of the user ($XDG_CONFIG_HOME or ~/.config, "gtk-3.0/bookmarks").
    static QString bookmarksFile();

    // Removes every sync item, then puts `folder` first when it is a sync folder that exists.
    static void displayFolder(const QString &folder, const QString &applicationName);
    // Adds the item only when no sync item is there.
    static void displayFolderDuringAutoLogin(const QString &folder, const QString &applicationName);
    static bool hasSyncItem(const QString &applicationName);
    static void removeSyncItems(const QString &applicationName);
    // Whether the folder's path names a sync folder ("<application>-Sync" or "Cloud-Drive").
    static bool isSyncFolder(const QString &folder, const QString &applicationName);

private:
    static QStringList read();
    static void write(const QStringList &lines);
    static bool isSyncItem(const QString &line, const QString &applicationName);
};
