#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <mutex>

// The list files of one walk-fed or database-fed job of the older path: found files gathered into
// batches (2 x L normal files, L small files for a Wi-Fi device), filtered, split into two lists
// balanced by bytes and written as "<stem>_<n>"; the first list of each engine starts that engine.
// Database records become two size-balanced lists (dedup lines for checksummed records); restore
// records alternate and are written at 4,000 lines. The walk's end flushes what is left and tells
// whether the job ends formally (nothing to run). Found-file calls come from the walking thread;
// the counters may be read from any thread.
class LegacyWalkLists {
public:
    static constexpr quint64 kFat32Limit = 4294967296ULL;   // a file of exactly 4 GiB is kept
    static constexpr quint64 kSmallFileLimit = 3145728ULL;  // small files are below 3 MiB
    static constexpr int kRestoreRecordListSize = 4000;
    static constexpr const char *kRestoreMarker = "$$$$$$$$$$$$$$###############";
    static constexpr const char *kNoListMessage =
        "Unable to get the filelist due to following reasons:\n1. Empty folder(s) selected for restore.\n"
        "2. Intermittent internet connection.";

    struct Settings {
        bool restore = false;
        bool localBackup = false;
        bool localRestore = false;
        bool wifiDevice = false;
        bool fat32 = false;
        bool onlineBackup = false; // counts the files handed to the list writer
        int accountType = 0;       // 1 and 2: dedup lines
        bool useEngineTwo = true;
        // Restores: full paths kept, or paths written relative to this folder.
        bool mirrorPaths = true;
        QString relativeRestoreFolder;
        QString stem;      // "<operation folder>/File"
        QString smallStem; // the small-file lists' stem
        QString profile;   // the lists belong to this user
        int listSize = 950; // L
    };
    struct Hooks {
        // The exclusion filter of a batch; every path is kept when unset.
        std::function<QStringList(const QStringList &paths)> filter;
        // Starts an engine's first run on a list (engine 1 or 2).
        std::function<void(int engine, const QString &list)> startEngine;
        // List `number` is on disk, whole (before any engine is started on it).
        std::function<void(int number, bool small)> listWritten;
        // The user cancelled the job; the job was stopped (walk and engines) or met a critical error.
        std::function<bool()> cancelled;
        std::function<bool()> stopped;
        // A line of the job's session log.
        std::function<void(const QString &line)> sessionLine;
        // A record the account already holds (dedup accounts): path, size and "[Sync File]".
        std::function<void(const QVariantMap &progress)> syncedFile;
        std::function<void(const QString &message)> fail;
        std::function<void(const QString &line)> trace;
    };

    // What the walk's end leaves the job to do.
    struct WalkEnd {
        bool exitFormally = false;      // nothing runs: end the job now
        bool smallPhaseStarted = false; // engine one took the small-file list 0
        bool reportGenerated = false;   // tell the controller the lists are made
        quint64 totalBytes = 0;
    };

    LegacyWalkLists(Settings settings, Hooks hooks);

    // The walker found a file of this size.
    void didFoundFile(const QString &path, quint64 size);
    WalkEnd didEndCalculation();

    // Database records of the database-fed flows ("FILE_PATH", "FILE_SIZE", "BACKUP_STATUS",
    // "CHECKSUM_*"); a first record whose path is the marker continues an earlier batch.
    void writeRecords(QList<QVariantMap> records);

    // The list writer: a backup batch into two byte-balanced lists, a restore batch alternated.
    void writeLists(const QStringList &paths, bool small);
    // Writes list `number` and starts the engine's first run when it has none yet.
    void writeList(const QStringList &lines, int number, int engine, bool small);

    int listsWritten() const;
    int smallListsWritten() const;
    quint64 filesConsidered() const;
    // Bytes of the files found or listed so far, those skipped for FAT32 left out.
    qint64 totalBytes() const;
    int incSuccessCount() const;
    bool engineStarted(int engine) const;
    bool enumerationDone() const;

    QString listPath(int number, bool small) const;

private:
    bool isStopped() const { return mHooks.stopped && mHooks.stopped(); }
    bool isCancelled() const { return mHooks.cancelled && mHooks.cancelled(); }
    QStringList filtered(const QStringList &paths) const;
    void skipForFat32(const QString &path, quint64 size);
    void trace(const QString &line) const;
    // The trace line before an engine's last list of a batch is written.
    static QString engineRunningLine(int engine);
    void startEngine(int engine, const QString &list, bool small);

    Settings mSettings;
    Hooks mHooks;
    mutable std::recursive_mutex mLock;
    QStringList mSelected;
    QStringList mSelectedSmall;
    QHash<QString, quint64> mSizes; // the walker's sizes, for balancing
    QSet<QString> mCounted;         // paths counted as considered
    qint64 mTotalBytes = 0;
    quint64 mFilesConsidered = 0;
    int mIncSuccessCount = 0;
    int mListCount = 0;
    int mSmallListCount = 0;
    int mOnTheFly = -1;
    int mOnTheFlySmall = -1;
    std::array<bool, 2> mStarted{false, false};
    bool mSmallFound = false;
    bool mSmallPhase = false;
    bool mEnumerationDone = false;
};
