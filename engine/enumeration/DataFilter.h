#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include "common/utility/CStr.h"
#include "common/utility/Node.h"

#include <memory>
#include <mutex>
#include <vector>

// A borrowed view of one event path's bytes; valid while those bytes live.
class FileRef {
public:
    void File(const char *bytes, int length);
    int length() const { return mLength; }
    const char *CString() const { return mFile; }
    int FileTypeLocation() const { return mFileTypeLocation; }
    bool isFile() const { return mFileTypeLocation > 0; }
    char characterAtIndex(int index) const { return mFile[index]; }

    // Index of the last "." of the last component; -1 when a "/" comes first, 0 when the scan
    // reaches the first byte.
    static int LocateFileType(const char *bytes, int length);
    // Index just after the last "/".
    static int LocateLastComponent(const FileRef &ref);

private:
    const char *mFile = "";
    int mLength = 0;
    int mFileTypeLocation = -1;
};

// Folder paths with a look-up of whether a path lies at or under one of them, without regard to
// letter case. The entry that matched last is tried first.
class FolderPath {
public:
    void SetFolders(const QStringList &paths);
    // 0 when the path lies at or under an entry (its index goes to foundIndex), else non-zero.
    int Compare(const FileRef &path, int *foundIndex = nullptr);
    static int CompareFolder(const FileRef &path, const CStr &entry);
    QStringList folders() const;

private:
    std::vector<CStr> mFolderList;
    int mIterateIndex = 0;
};

// File-name extensions (with their dots), a balanced tree looked up by the extension of a path,
// letter case kept.
class FileTypeNode : public Node {
public:
    static std::shared_ptr<FileTypeNode> CreateTree(const QStringList &types);
    // The subtree of the sorted types from the 1-based first to the last position; none when empty.
    static std::shared_ptr<FileTypeNode> CreateNode(const QList<QByteArray> &sorted, int start, int end);
    // 0 when the path's bytes from the index on equal this node's text, else the sign of the order.
    int Compare(QByteArrayView path, int index) const override;
    bool contains(const FileRef &path) const;

protected:
    std::shared_ptr<Node> makeEmpty() const override { return std::make_shared<FileTypeNode>(); }
};

// Wildcard patterns: ".*" is any run (the empty one too), "\" takes the next character literally,
// everything else matches itself; anchored at both ends.
class BasicRegex {
public:
    explicit BasicRegex(QByteArray pattern, bool upperCase = false);
    bool MatchesIndexFileRef(const FileRef &path, int fromIndex) const;
    static bool MatchList(const std::vector<BasicRegex> &list, const FileRef &path, int fromIndex);

private:
    QByteArray mRegex;
    bool mUpperCase = false;
};

// Decides whether a changed path is one the file watcher reports. The lists may be replaced from
// another thread while the reader asks: a query sees the old lists or the new ones whole.
class DataFilter {
public:
    void SetFolderWatchList(const QStringList &paths);
    void SetIncludeFileTypes(const QStringList &types);
    void SetExcludeFiles(const QStringList &types);
    void SetExcludeAbsPathList(const QStringList &paths);
    void SetExcludeFileNamePattern(const QStringList &patterns);
    void SetExcludeFolderPattern(const QStringList &patterns);
    static std::vector<BasicRegex> ExcludePathBasic(const QStringList &patterns, bool upperCase);

    // 1 when the path is watched, -1 when not; the event type takes no part.
    int FileChangeEvent(const FileRef &path, int operation);
    QStringList FolderWatchList() const;

private:
    mutable std::mutex mLock;
    std::unique_ptr<FolderPath> mFolderWatchList;
    std::shared_ptr<FileTypeNode> mFileWatchList;
    std::shared_ptr<FileTypeNode> mExcludeFiles;
    std::unique_ptr<FolderPath> mExcludeAbsPathList;
    std::vector<BasicRegex> mFileNamePatternEx;
    std::vector<BasicRegex> mFolderPatternEx;
};
