#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// NSMutableArray(MyExtensions): lists kept as keyed-archive files (the schedule file and others),
// and lists used as first-in first-out queues.

// Archives the list under the key and replaces the file atomically. The file is owner-only
// (0600) and, written by the root engine, keeps the owner it had, so the engine and that user's
// applications both still read and rewrite it.
bool writeToArchivedFile(const QVariantList &list, const QString &path, const QString &key);

// The list archived under the key; nothing for an empty path or a file that cannot be read as a
// keyed archive; an empty list when the key holds nothing.
std::optional<QVariantList> initWithContentsOfArchivedFile(const QString &path, const QString &key);

// Appends the element at the end of the list.
void enqueueObject(QVariantList &list, const QVariant &element);
// Removes and answers the first element; an invalid QVariant when the list is empty.
QVariant dequeueObject(QVariantList &list);

// Drops the paths on a mounted removable medium (a USB stick, a memory card, any hot-plugged or
// removable disk), then the paths that do not exist or lie on a file system that is not local.
// What is left is only what is always here, so a path missing from it was really removed.
void filterRemovableMediaFilePaths(QStringList &paths);
