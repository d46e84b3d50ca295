#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The reading of a restore search's engine output, line by line, shared by every search that
// expands a restore folder into its files: the storage-service search lines and the dry-run
// listing lines of an rsync account, and the phrases that make a search a failure.
namespace RestoreSearchLines {

// A storage-search line (bracketed columns or XML attributes) as a file record: "FileName" and,
// in this order, "VersionInfo", "FileSize", "FileModificationDate", "ThumbnailStatus", "InTrash",
// "RefId" up to the first value the line lacks. Refused lines, nameless ones and folders (a name
// ending in "/") give nothing; a snapshot search names the file "<name>_ZPVER00<version>".
std::optional<QVariantMap> storageRecord(const QString &line, bool snapshot);

// A dry-run listing line (perm, size, mod_time, fname) as {"FileName", "FileSize" trimmed,
// "FileModificationDate"} when it names a file matching `key`; nothing for refused lines, ".",
// folders, the service's own files and paths the key does not match.
std::optional<QVariantMap> rsyncRecord(const QString &line, const QString &key);

// The string category's pattern match: case-insensitive wildcards; a key without wildcards
// matches anywhere in the path, an empty key everything.
bool matchesKey(const QString &path, const QString &key);

// The engine's words for a device or key that will not work whatever is retried, looked for in
// lower-cased output.
bool holdsDeviceFailurePhrase(const QString &lowered);

} // namespace RestoreSearchLines
