#pragma once

#include <QString>
#include <QStringList>

// The folders a run's files lie in get their own mode and time too. A folder's time moves with
// every entry made in it, so they are set once the run's files are written, deepest first: a
// parent's time is not touched by its child's, and a parent that its own mode closes has had its
// children done before.
namespace QvornFolderTimes {
// Every folder holding one of the clean "/"-rooted `relatives` ("/a/b/c.txt" gives "/a/b" and
// "/a"), never "/" itself, deepest first.
QStringList holdingFolders(const QStringList &relatives);
// The permission bits a folder is given back: no set-id or sticky bit, and never writable by
// everyone.
int keptMode(unsigned mode);
// Gives the open folder `fd` the permission bits `mode` (as keptMode leaves them) and the
// modification time `mtimeMs`; the access time is left as it is.
bool apply(int fd, int mode, qint64 mtimeMs);
} // namespace QvornFolderTimes
