#pragma once

#include <QString>

#include <functional>
#include <optional>

// The numbered list files the driver's two engines read: the engine lists and the small-file
// lists of a Wi-Fi device backup, each numbered from 0 through its own format ("%ld" is the
// number). Lists are joined by line feeds and written whole for the profile's user to read; their
// folder is a root run folder (0711) made again for each run, never a world-writable one.
class DriverListFiles {
public:
    struct Paths {
        QString folder;
        QString listFormat;
        QString smallListFormat;
        // The user the engines run as; the lists are that user's.
        QString profile;
    };

    // A list is written as soon as it holds this many paths.
    static constexpr qsizetype kBatchSize = 950;
    // First line of a storage-service restore list: the list has no parent-folder line.
    static inline const QString kNoParentMarker = QStringLiteral("$$$$$$$$$$$$$$###############");

    DriverListFiles(Paths paths, bool storageAccount, std::function<void(const QString &)> trace = {});

    QString listPath(qint64 number) const;
    QString smallListPath(qint64 number) const;
    const Paths &paths() const { return mPaths; }

    // Empties the folder and makes it again (a new run).
    bool recreateFolder() const;
    // Writes one list. A parent-folder line goes in front of the paths, except for storage-service
    // accounts, whose lists never carry one. A failed write is traced and answered false.
    bool write(const QString &file, const QString &contents, const std::optional<QString> &parentFolder = {}) const;

private:
    Paths mPaths;
    bool mStorageAccount;
    std::function<void(const QString &)> mTrace;
};
