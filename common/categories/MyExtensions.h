#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// NSMutableArray(MyExtensions): lists kept as keyed-archive files (the schedule file and others),
// and lists used as first-in first-out queues.

// Archives the list under the key and replaces the file atomically. The file is owner-only
// (0600) and, written by the root engine, keeps the owner it had, so the engine and that user's
// applications both still read and rewrite it. A link in the file's place is refused. Why it was
// not written goes to `error` when given, else to the warning log.
bool writeToArchivedFile(const QVariantList &list, const QString &path, const QString &key,
                         QString *error = nullptr);

// The list archived under the key; nothing for an empty path or a file that cannot be read as a
// keyed archive (why in `error`, else in the warning log); an empty list when the key holds
// nothing. Only a regular file is read, never through a link, and none larger than `maxBytes`
// (the property-list bound when negative).
std::optional<QVariantList> initWithContentsOfArchivedFile(const QString &path, const QString &key,
                                                           QString *error = nullptr, qint64 maxBytes = -1);

// Appends the element at the end of the list.
void enqueueObject(QVariantList &list, const QVariant &element);
// Removes and answers the first element; an invalid QVariant when the list is empty.
QVariant dequeueObject(QVariantList &list);

// NSArray(MyExtensions): prefix searches in path lists. Nothing for an empty prefix or list;
// otherwise the elements that begin with the prefix, in order.
std::optional<QStringList> objectsWithPrefix(const QStringList &list, const QString &prefix);
// The first element that begins with the prefix; when none does, the prefix loses its last path
// component and the search is repeated while it still has a folder in it. Null when none matches.
QString objectWithPrefix(const QStringList &list, const QString &prefix);

// NSMutableArray(MyExtensions): the elements of `items`, in their order, from `index` on.
void insertObjectsFromArray(QVariantList &list, const QVariantList &items, qsizetype index);
// Removes the empty texts and answers how many went.
int filterEmptyEntries(QStringList &list);
// Removes the paths on a mounted removable medium (a USB stick, a memory card, any hot-plugged or
// removable disk), then those that exist on a file system that is not local (a network share);
// paths that do not exist stay.
void filterRemovableMediaFilePaths(QStringList &paths);
