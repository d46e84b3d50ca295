#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>

// Progress of one job of the older per-job path from its engines' output lines: the file counters,
// byte totals and per-engine lists of finished files, the overall percentage, elapsed and remaining
// time, the progress records handed to the job controller and the web console's items.
//
// The delegate sees the first line that names a file, then every third, and every line that
// finishes a file; nothing while the job is paused. The console gets at most one item per 5 s
// and only rising percentages. One lock covers a whole batch, so two engines never interleave.
class LegacyTransferProgress {
public:
    struct Settings {
        bool restore = false;
        bool localBackup = false;
        bool dedup = false;
        // An rsync account's job: sizes in binary units, the percentage measured against a
        // stand-in total while the size is unknown, and the rate named in "transferSpeed".
        bool rsync = false;
        // Staged small files of a Wi-Fi device: a finished file is delivered also while paused,
        // since only its delivery sends it on to the device.
        bool deviceSmallFiles = false;
        QString user;
        std::function<QDateTime()> now;
        // A whole number from min to max inclusive; the shared random source unless a test sets one.
        std::function<quint32(quint32 min, quint32 max)> random;
    };

    // The job's numbers; the fields the error classification and the completion also change.
    struct Counters {
        qint64 totalBytes = 0; // listed for the job so far
        quint64 totalSize = 0;
        quint64 filesConsideredforOp = 0;
        quint64 filesConsideredforBackup = 0;
        quint64 syncFileCountForDedup = 0;
        qint32 successCount = 0;
        qint32 incSuccessCount = 0;
        qint32 syncFilesCountTheFly = 0;
        qint32 verificationFailedCount = 0;
        qint32 failureCount = 0;
        quint64 totalBackedupSize = 0;
        quint64 totalSyncSize = 0;
        quint64 transferedBytes[3] = {0, 0, 0}; // engine one, engine two, the Wi-Fi small-file phase
        quint64 totalTransferedBytes = 0;
        double cumulativeSizeTillPreviousSession[2] = {0, 0};
        // What each engine's current run moved and skipped, as its last line said.
        double sessionBytes[2] = {0, 0};
        double sessionSkippedBytes[2] = {0, 0};
        QHash<QString, double> engineFileList[2];
        QHash<QString, double> totalSyncFileList;
        QString fileSyncedSuccess;
        QString fileIncSyncedSuccess;
        bool retryFlag[2] = {false, false};
        bool retryInProgress[2] = {false, false};
        qint32 blockCount = 0;
        QDateTime startTime;
        double totalPausedSeconds = 0;

        // The files backed up: a file that failed verification was counted when its line
        // reached 100 %.
        qint32 succesFileCount() const { return std::max<qint32>(0, successCount - verificationFailedCount); }
    };

    // What one batch gives: the records for the delegate and the items for the console.
    struct Batch {
        QList<QVariantMap> deliveries;
        QStringList consoleItems;
    };

    explicit LegacyTransferProgress(Settings settings);

    // One batch of output text of engine 1 or 2.
    Batch updateProgress(const QString &text, int engine);

    // The progress record of a file the account already holds (a record with "FILE_PATH",
    // "FILE_SIZE" and "transferMode"): the job's percentage, times and file counts as they stand.
    // None while the job is paused or cancelled.
    std::optional<QVariantMap> syncedFileRecord(const QVariantMap &file);

    void setPaused(bool paused);
    void setCancelled(bool cancelled);
    // No console item after the job's console progress was stopped.
    void setRemoteBackupStop(bool stop);
    // Each engine start restarts the elapsed time shown.
    void setElapsedRunStart(const QDateTime &start);
    // Engine 1 or 2 starts a run (a new list or a retry): its lines count bytes from zero again,
    // so what its earlier runs of the job moved is carried over.
    void engineRunStarted(int engine);

    // A locked copy of the counters, and changes under the lock.
    Counters counters() const;
    void updateCounters(const std::function<void(Counters &)> &change);

    // Accessors of the job controllers.

    // Shown at most once per this many milliseconds, only while rising.
    static constexpr qint64 kConsoleIntervalMs = 5000;
    static constexpr int kMinimumLineLength = 76;

private:
    // With the lock held: the path was found in sync, or counted by either engine.
    bool containsFileInSyncList(const QString &path) const;
    bool containsFileInBackupList(const QString &path) const;
    QDateTime now() const;
    QString sizeText(quint64 bytes) const;

    Settings mSettings;
    mutable std::mutex mLock;
    Counters mCounters;
    bool mPaused = false;
    bool mCancelled = false;
    bool mRemoteBackupStop = true;
    QDateTime mRemoteProgressInterval;
    float mCompareRemotePercentage = 0;
    QDateTime mElapsedRunStart;
};
