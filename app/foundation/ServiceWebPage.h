#pragma once

#include <QString>
#include <QUrl>

// A page of the service's web site ("WebSiteURL"; the public site when the table has none):
// help pages and tours the views open in the browser.
namespace ServiceWebPage {
QUrl url(const QString &path, const QString &query = QString());
// The help pages of the views.
inline QUrl restoreHelp() { return url(QStringLiteral("/help/Mac/restore.htm")); }
inline QUrl localBackupHelp() { return url(QStringLiteral("/help/Mac/local_backup.htm")); }
inline QUrl syncHelp() { return url(QStringLiteral("/help/Mac/sync.htm")); }
inline QUrl backupHelp() { return url(QStringLiteral("/help/Mac/backup.htm")); }
inline QUrl searchHelp() { return url(QStringLiteral("/help/Mac/search.htm")); }
inline QUrl trashHelp() { return url(QStringLiteral("/help/Mac/trash.htm")); }
inline QUrl schedulerHelp() { return url(QStringLiteral("/help/Mac/scheduler.htm")); }
inline QUrl settingsHelp() { return url(QStringLiteral("/help/Mac/settings")); }
inline QUrl defaultHelp() { return url(QStringLiteral("/help/Mac/default.htm")); }
} // namespace ServiceWebPage
