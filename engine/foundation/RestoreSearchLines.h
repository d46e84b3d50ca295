#pragma once

#include "common/utility/RsyncSearchLines.h"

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
// A folder line of a files-only search (one that names a folder holding no file): {"FileName"
// ending in "/", "FileSize" "0"} and the line's "FileModificationDate" and "RefId" where it has
// them; nothing for any other line.
std::optional<QVariantMap> storageFolderRecord(const QString &line);

// The dry-run listing lines of an rsync account and the key match, shared with the windowed
// application's search of such accounts.
using RsyncSearchLines::matchesKey;
using RsyncSearchLines::rsyncRecord;

// The engine's words for a device or key that will not work whatever is retried, looked for in
// lower-cased output.
bool holdsDeviceFailurePhrase(const QString &lowered);
// Whether the output, lower-cased, holds "qvorn error:" or one of those device phrases; asked of
// every chunk a search reads, so it looks without making a lower-cased copy.
bool holdsHardFailurePhrase(QStringView text);

} // namespace RestoreSearchLines
