#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>

// Server sync check of a dedup account's checksum records: a file whose checksum and full-path
// seek id the account mirror already holds is on the server as it is, so its record is marked
// backed up (BACKUP_STATUS 0, CONSIDERED 1) and the cleanup table learns it is there. Records
// without a checksum ("NA") are never marked. One object serves one result file.
class DedavirOrodCheckDedup {
public:
    DedavirOrodCheckDedup(const QString &userName, const QString &profileName)
        : mUserName(userName), mProfileName(profileName)
    {
    }

    // `records` maps "<checksum>_<full-path seek id>" to a checksum record; matches change in place.
    void syncCheckIfAccountDBPresentAndUpdateSyncBackupStatus(QVariantMap &records);

    // Runs the check over a list of checksum records, keyed as above, and gives the list back
    // with the matches marked. Records without a seek id stay as they are.
    static QVariantList checkedRecords(const QString &userName, const QString &profileName,
                                       const QVariantList &records);

    // The same check through the databases, for rows already recorded: pages of the set's rows
    // whose checksum and full-path seek id the account mirror holds are marked backed up, 1,000 at
    // a time, while the mirror is downloaded and no stop was asked. Nothing in the engine runs it;
    // the walk's results are checked record by record above.
    struct Timings {
        std::chrono::milliseconds afterPage{std::chrono::seconds(2)};
        std::chrono::milliseconds emptyPage{std::chrono::seconds(1)};
    };
    void setTimings(const Timings &timings) { mTimings = timings; }
    void fetchRecordsFromDBAndDoSyncCheckDedup();
    // Marks the rows backed up and traces how many; the database's answer.
    bool updateMasterDBWith(const QVariantList &rowIds);
    // Whether the paging has passed the given row.
    bool didSyncCompletedForBatch(quint64 rowId) const { return mRowOffset > rowId; }
    quint64 rowOffset() const { return mRowOffset; }
    void setStopCurrentExecutingTask(bool stop) { mStopCurrentExecutingTask = stop; }

private:
    QString mUserName;
    QString mProfileName;
    Timings mTimings;
    quint64 mRowOffset = 0;
    QVariantList mHashValueRowIDArray;
    std::atomic<bool> mStopCurrentExecutingTask{false};
};
