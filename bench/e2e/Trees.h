#pragma once

#include <QString>
#include <QStringList>

// The trees a run backs up, written with seeded contents that differ from file to file so that no
// tool gains from identical files.
struct TreeShape {
    QString name;
    int files = 0;
    // One file in `largeEvery` is large (between `largeMin` and `largeMax` bytes), the rest small.
    int largeEvery = 0;
    qint64 largeMin = 0;
    qint64 largeMax = 0;
    qint64 smallMin = 0;
    qint64 smallMax = 0;
    int filesPerFolder = 100;
    // One file in `emptyEvery` is empty (0: none).
    int emptyEvery = 0;
    // When set, the files are spread over this many folders nested three to a parent, so the
    // tree goes deep; `filesPerFolder` is then left aside.
    int folders = 0;
    // A home folder's shape instead of the fields above but `files`: see homeTree().
    bool home = false;
    // What the changed step does to a tree of one file: 1 MiB written over the middle of it.
    bool changeInMiddle = false;
};

struct TreeSummary {
    int files = 0;
    qint64 bytes = 0;
    QStringList paths; // absolute, in the order written
};

// 20,000 files of about 400 MB, most of a few KB and some of 100 KB to 2 MB.
TreeShape mixedTree(bool quick);
// 100,000 files of a few KB, about 40 to a folder.
TreeShape smallFilesTree(bool quick);
// The shape of a user's home folder: 20,000 files, about one in five empty, in folders of 5 to 10
// files nested four to a parent, most of a few KB, some of up to 4 MiB and three of 32 to 64 MiB.
TreeShape homeTree(bool quick);
// The shape of a user's tree that showed the most folders: 20,000 files, half of them of 20 to
// 100 KB, the rest of a few KB, one in 25 empty, over 2,600 folders nested eight deep.
TreeShape foldersTree(bool quick);
// One large file of `bytes` (4 GiB unless a smaller size is asked for), written with real data.
TreeShape largeFileTree(qint64 bytes);
// 1,000,000 files of a few KB.
TreeShape millionTree(bool quick);

// Writes the tree into `folder` (made, and emptied first); an empty summary when a write fails.
TreeSummary writeTree(const TreeShape &shape, const QString &folder);

// Appends a few bytes to `count` files spread over the tree; `round` makes each call's bytes and
// files differ from the last. A shape that asks for it has 1 MiB written over the middle of its one
// file instead. False when a file could not be changed.
bool changeFiles(const TreeShape &shape, const TreeSummary &tree, int count, int round);
