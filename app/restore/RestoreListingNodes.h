#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Turns one finished folder listing into the rows of the restore tree: which records show, what
// each row's texts are and how its check box starts from the restore set. Paths are the
// account's paths as the listing reports them ("/Users/alice/file"); the root folder is "".
class RestoreListingNodes {
public:
    struct Input {
        QString folder;            // the listed folder's tree path ("" for the root)
        bool folderChecked = false;
        QVariantList records;      // "FileName", "FileSize", "FileType", "FileModificationDate", "VersionInfo"
        QStringList restoreSet;    // the restore-set panel's paths, in order
        QSet<QString> checkedPaths;// the tree's set of checked paths below folders not listed
        bool showHidden = false;
        bool localSource = false;  // dates come ready for display
    };
    struct Row {
        QString name;     // the row's last path component
        QString path;     // its tree path
        qint64 state = 0; // 1 checked, 0 unchecked, -1 partly
        bool isDir = false;
        QString sizeText; // "-" for a folder
        QString version;
        QString dateText; // "MM/dd/yyyy HH:mm:ss"
        qint64 bytes = 0;
    };
    struct Output {
        QList<Row> rows;
        QSet<QString> nowCarried; // checked paths now carried by a row's own check mark
        QSet<QString> vanished;   // checked paths below the folder that the listing no longer has
    };

    RestoreListingNodes() = delete;
    static Output build(const Input &input);
    // Is `path` the folder itself or below it ("" holds everything)?
    static bool isAtOrBelow(const QString &path, const QString &folder);
};
