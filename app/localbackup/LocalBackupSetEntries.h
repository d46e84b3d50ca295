#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the local backup tab lists of its set: the entries of the size file that are still in the
// set file, with their size texts, dates and readability, and the total. The engine writes the
// size and status files; the set editor writes the set file.
class LocalBackupSetEntries {
public:
    struct Files {
        QString set;    // array of paths
        QString sizes;  // path -> byte count text or "--"
        QString status; // path -> {"fileStatus": bool}
    };

    struct Entry {
        QString fullPath;
        QString modificationDate; // "MM/dd/yyyy HH:mm:ss"; empty for a missing path
        bool isFolder = false;
        QString sizeText; // "--", a formatted size, or "File/Folder is missing"
        bool canBackup = true;
        double bytes = 0;   // the size value ("--" and a missing path count 0)
        QDateTime modified; // invalid for a missing path
    };

    struct Listing {
        QList<Entry> entries; // folders first, each group by path
        double total = 0;
        bool showFDAControls = false; // at least one entry the engine could not read
    };

    explicit LocalBackupSetEntries(Files files) : mFiles(std::move(files)) {}

    // The refresh of the table. A timer tick refreshes only when a set path is gone or the size
    // file is at most 10 s old (or missing); otherwise nothing is returned and nothing touched.
    // Size-file keys no longer in the set are dropped and the file rewritten.
    std::optional<Listing> refresh(bool fromTimer, const QDateTime &now = QDateTime::currentDateTime()) const;

    static QString totalText(double total);

    // The table's header sort: column 1 by size, any other by path; ties keep their order.
    static void sort(QList<Entry> &entries, int column, Qt::SortOrder order);

private:
    Files mFiles;
};
