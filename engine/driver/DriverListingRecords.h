#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

// The listing records of a driver job's local backup, for the destination drive's listing
// (engine one's queue). A record is the output parsing's: the path under "LDBFilePath", its
// version under the path itself, "encFilename", "mpcName", "folderID" and "checkSum". A plain
// account's rows go into journals of the drive's listing folder, which the listing's merge takes
// in; a dedup account's go straight into the listing of its device. Rows of a Wi-Fi zip batch go
// into journals named for that batch ("…zpt.wifi_<n>"), which count only once the batch has
// been unzipped on the device. The folder is used only when the profile's user may write there,
// and what is made there is that user's.
class DriverListingRecords {
public:
    struct Place {
        // The drive's listing folder ("LDBLocalFolder" of the drive and account).
        QString folder;
        QString account;
        QString profile;
        // The computer's folder in a plain account's backup, in front of each path.
        QString computer;
        bool dedup = false;
    };
    // Queued rows are written at this many (a dedup account's at kDedupRecords).
    static constexpr qsizetype kRecords = 5000;
    static constexpr qsizetype kDedupRecords = 3;

    explicit DriverListingRecords(Place place);
    ~DriverListingRecords(); // writes what is queued

    // Queues a record; `batch` is the Wi-Fi zip batch the file goes to the device in (-1: none).
    // Records of another batch than those queued write the queue first.
    void insert(const QVariantMap &record, qint64 batch = -1);
    // Writes what is queued.
    void flush();

    QString folder() const { return mPlace.folder; }

private:
    bool prepareFolder();
    void writeQueue();
    void writeJournal(const QVariantList &rows, qint64 batch);
    void trace(const QString &line) const;

    const Place mPlace;
    std::recursive_mutex mLock;
    QVariantList mRows;
    qint64 mBatch = -1;
    // The folder was checked (and made) once: -1 not yet, 0 refused, 1 ready.
    int mFolderReady = -1;
};
