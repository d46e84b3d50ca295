#pragma once

#include <QVariant>

// The dedup status file switches the database-driven and dedup backup flows of an account off:
// a dictionary whose "EnumerationStatus" is the text "0". Anything else (no file, no dictionary,
// no value, any other value) leaves them on. Every reader of the file asks here.
namespace DedupStatusFile {

// The file's content as read (null when it is missing or unreadable).
bool flowsOn(const QVariant &content);
// What switches the flows off.
QVariantMap offContent();

} // namespace DedupStatusFile
