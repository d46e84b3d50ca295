#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The lines of an rsync account's dry-run listing, as every search of such an account reads them
// (the engine's restore searches and the windowed application's search alike).
namespace RsyncSearchLines {

// A listing line (perm, size, mod_time, fname; element lines by their attributes) as
// {"FileName", "FileSize" trimmed, "FileModificationDate"} when it names a file matching `key`;
// nothing for refused lines, ".", folders, the service's own files and paths the key does not
// match. The running application decides the parser's column option for that list.
std::optional<QVariantMap> rsyncRecord(const QString &line, const QString &key);

// The string category's pattern match: case-insensitive wildcards; a key without wildcards
// matches anywhere in the path, an empty key everything.
bool matchesKey(const QString &path, const QString &key);

} // namespace RsyncSearchLines
