#pragma once

#include "engine/legacy/LegacyChecksumCheck.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The online backup of a type-1 dedup account on the older path, once its sync check is done and
// the walk has made every checksum: the distinct checksums of the files still to back up are read
// a page of 1,000 at a time and put to the engine's checksum check. A file whose checksum the
// server holds is linked there (the check links the first file of each checksum; link runs of at
// most 1,000 files, two at a time, link the others) and counts as in sync; the other files go to
// the list writer in lots of 1,900 from the pages and of 1,000 from the link runs. The flow runs on
// a thread of its own and ends once every link run is done and every file is handed over.
// Files whose run failed, or that no answer named, are reported failed: they are not sent. The
// other files of a checksum the server lacked are sent once the pages are done.
class LegacyChecksumFlow {
public:
    // The profile's backup-state database ("Online" set), bound by the planner. Each call may come
    // from any of the flow's threads, one at a time.
    struct Database {
        // Marks the rows the sync check found held as considered and empties the checksum table.
        std::function<void()> prepare;
        std::function<bool()> insertUniqueChecksums;
        // Up to 1,000 checksums not yet considered; they are marked considered.
        std::function<QStringList()> nextChecksums;
        // One file record per checksum (the first found); those files are marked considered.
        std::function<QList<QVariantMap>(const QStringList &checksums)> firstFiles;
        // Every other file of the checksums not yet considered; they are marked considered.
        std::function<QList<QVariantMap>(const QStringList &checksums)> otherFiles;
        std::function<quint64()> notConsidered;
        std::function<QList<QVariantMap>()> emptyFiles;
    };
    struct Settings {
        QString workFolder; // ends with "/"
        LegacyChecksumCheck::Account account;
        // Runs the engine with the arguments and waits; answers the run's error text (the error
        // file's and the child's own), empty when the run left none.
        std::function<QString(const QStringList &arguments, const QString &errorFile)> runEngine;
        std::function<bool(const QString &path, const QString &text)> writeInput;
        std::function<void(const QString &line)> trace;
        std::chrono::milliseconds pagePause{2000};
        QString user;
        QString profile;
    };
    // What the transfer manager takes from the flow; called on the flow's threads.
    struct Outlet {
        // File records for the list writer: uploads, and files now held with "BACKUP_STATUS" 0.
        std::function<void(const QList<QVariantMap> &records)> handOver;
        std::function<void(const QStringList &paths, const QString &reason)> failed;
        // A file settled without an upload: held by the account (false) or linked there (true).
        std::function<void(const QVariantMap &record, bool linkCreated)> notUploaded;
        std::function<bool()> stopped;
        std::function<bool()> paused;
        // The flow is over; a non-empty reason when files were left waiting.
        std::function<void(const QString &failure)> ended;
    };

    LegacyChecksumFlow(Settings settings, Database database);
    ~LegacyChecksumFlow();
    LegacyChecksumFlow(const LegacyChecksumFlow &) = delete;
    LegacyChecksumFlow &operator=(const LegacyChecksumFlow &) = delete;

    void start(Outlet outlet);
    // Waits for the flow's threads; the outlet's `stopped` must answer true for a quick end.
    void join();

private:
    void run();
    QList<QVariantMap> checkPage(const QStringList &checksums);
    void queueLinks(const QStringList &checksums);
    void gatherLinks(const QStringList &checksums);
    void runLinks(QList<QVariantMap> files);
    // Reads an answer; held files go over as in sync, files the answer did not name fail.
    LegacyChecksumCheck::Response readAnswer(const QString &output, const QList<QVariantMap> &asked);
    void fail(const QList<QVariantMap> &records, const QString &reason);
    void give(const QList<QVariantMap> &records);
    bool stopped() const;
    void pause(std::chrono::milliseconds length) const;
    void waitForLinks();
    void trace(const QString &line) const;

    Settings mSettings;
    Database mDatabase;
    Outlet mOutlet;
    std::thread mThread;
    // The link runs: at most two at once, each on a thread of its own.
    mutable std::mutex mLock;
    std::condition_variable mLinksChanged;
    std::vector<std::thread> mLinkThreads;
    int mLinksQueued = 0;  // link operations not yet ended
    int mLinksRunning = 0; // of them, those running
    QList<QVariantMap> mLinkFiles;
    QList<QVariantMap> mLinkUploads;
    std::mutex mDatabaseLock;
    QStringList mUploadedChecksums; // the flow's own thread only
    std::atomic<quint64> mCheckNumber{0};
    std::atomic<quint64> mLinkNumber{0};
};
