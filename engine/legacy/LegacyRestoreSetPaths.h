#pragma once

#include <QString>
#include <QVariantMap>

// The restore path of one entry the restore-set search found ({"FileName", "FileSize",
// "VersionInfo"} and, from a local list database, "folderID", "encFilename", "mpcName"). A folder
// restored as of an older version takes each file's version relative to it: the suffix
// "_ZPVER00<v>" (v below 10) or "_ZPVER0<v>" for v from 1 to 29.
class LegacyRestoreSetPaths {
public:
    LegacyRestoreSetPaths() = delete;

    // Null for a folder entry (a name ending in "/").
    static QString restorePath(const QVariantMap &entry, bool localRestore, bool folderVersionRestore,
                               qint64 folderVersion);
    // The suffix for a relative version, empty when none applies.
    static QString versionSuffix(qint64 relativeVersion);
};
