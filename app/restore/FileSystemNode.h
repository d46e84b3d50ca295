#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The flat record of one file or folder in the account lists (search results, trash, versions,
// backup-set size tables). It carries display texts as the lists show them plus the few machine
// values the views act on. `relativePath` is the last component of the path given at creation and
// is not kept in step with `fullPath` afterwards.
class FileSystemNode {
public:
    FileSystemNode() = default;
    FileSystemNode(const QString &filePath, const QString &fileSize, const QVariant &modificationDate, bool isFile,
                   const QString &version, bool canBackup = true);

    // The size text rule: "1.5 GB" -> bytes in steps of 1024; a leading whole number of 0, "--",
    // "-" and "" are 0; an unknown unit (including lower-case ones) leaves the number as bytes.
    static quint64 getFileSize(const QString &sizeText);

    // Each answers -1, 0 or 1 for this record against the other.
    int compareParentFolderPath(const FileSystemNode &other) const;
    int compareNameAscending(const FileSystemNode &other) const;
    int compareNameDescending(const FileSystemNode &other) const;
    int compareDateAscending(const FileSystemNode &other) const;
    int compareDateDescending(const FileSystemNode &other) const;
    int compareSizeForSearchAscending(const FileSystemNode &other) const;
    int compareSizeForSearchDescending(const FileSystemNode &other) const;
    int compareVersionForSearchAscending(const FileSystemNode &other) const;
    int compareVersionForSearchDescending(const FileSystemNode &other) const;

    QString fullPath;
    QString relativePath;
    QString fileSize;
    QVariant modificationDate;
    QString fileVersion;
    bool isAFile = false;
    qint64 checkBoxState = 0;
    QVariant sizeInBytes; // invalid until the creating view sets it
    qint64 mSize = 0;
    QString encFileName;
    QString folderID;
    QString mpcName;
    bool canBackup = true;

private:
    int kindOrder(const FileSystemNode &other) const;
};
