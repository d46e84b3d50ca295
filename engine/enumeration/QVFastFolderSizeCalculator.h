#pragma once

#include <QString>

#include <cstdint>

// What the fast folder size asks of its owner; each answer has a default.
class QVFastFolderSizeDelegate {
public:
    virtual ~QVFastFolderSizeDelegate() = default;
    // Pause factor: t x 0.5 ms after each batch of entries, t x 5 ms before each sub-folder.
    virtual int32_t suspendTime() { return 0; }
    virtual bool shouldBreakSizeCalculationFor(const QString &) { return false; }
    virtual bool shouldExclude(const QString &) { return false; }
};

// Measures a folder tree by the data of its files: physical (allocated blocks) or logical (bytes).
// Folders are opened without following links and links are never followed; a volume's root is
// measured as its used space.
class QVFastFolderSizeCalculator {
public:
    enum Kind { Physical = 0, Logical = 1 };

    void setDelegate(QVFastFolderSizeDelegate *delegate) { mDelegate = delegate; }
    // Sets *outSize to the tree's size; nothing happens for an empty path.
    void QVGetPhysicalDirectorySizeFor(const QString &path, uint64_t *outSize);
    void QVGetLogicallDirectorySizeFor(const QString &path, uint64_t *outSize);
    // Adds the sizes of the tree under the folder to *total; any other kind stops at the first file.
    void directorySizeFor(const QString &folder, int kind, uint64_t *total);

private:
    void measure(const QString &path, int kind, uint64_t *outSize);

    QString mFolderName;
    QVFastFolderSizeDelegate *mDelegate = nullptr;
};
