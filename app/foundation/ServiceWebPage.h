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
} // namespace ServiceWebPage
