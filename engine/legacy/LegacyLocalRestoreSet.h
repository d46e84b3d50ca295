#pragma once

#include "engine/legacy/VornOperationManager.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The restore set of a restore from a local drive, as the engine reads it from the device folder
// "<drive>/<ApplicationName>Local/<account>": names below that folder (the computer's folder
// first), files looked up folder by folder.
class LegacyLocalRestoreSet {
public:
    LegacyLocalRestoreSet() = delete;

    // A dedup account's copies lie below its own folder on the drive: every entry ("FileName")
    // not already inside `folder` is moved below it; "/" names the folder itself.
    static QVariantList withinFolder(const QVariantList &entries, const QString &folder);
    // The files sorted and cut into runs of one parent folder: each run is one group whose
    // header is the parent (with its final "/") and whose paths are the last components.
    static QList<VornOperationManager::RestoreGroup> groupedByParent(QStringList files);
};
