#pragma once

#include "engine/driver/DriverLinkResponses.h"
#include "engine/driver/DriverLinkRunErrors.h"
#include "engine/driver/DriverLinkRuns.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

class DriverState;
class OperationQueue;

// The checksum and link flow of a type-1 dedup account's online backup. The profile's checksum
// table is read a page of checksums at a time; the engine's checksum check ("--dedup-check") on
// one file per checksum tells which the account already holds. Those files count in sync and
// every other local file with such a checksum is linked to the server's copy by link runs on the
// job's link queue; files whose checksum the account lacks are handed to the two engines, 1,900
// at a time. The flow then waits until every file is counted and ends the run itself, or leaves
// the end to the engines it started.
class DriverChecksumLinks {
public:
    static constexpr qsizetype kHandOver = 1900;
    static constexpr qsizetype kLeftoverLimit = 999;
    static constexpr int kEmptyPagesBeforeGivingUp = 5;

    struct Hooks {
        std::function<bool()> cancelled;
        // The job's clean-up ended the flow: its loops return without an end of their own.
        std::function<bool()> ended;
        // The database of the profile's set.
        // Up to 1,000 checksums not considered yet; they are marked considered.
        std::function<QStringList()> checksumPage;
        // One file per checksum, keyed by checksum; those files are marked considered.
        std::function<QVariantMap(const QStringList &checksums)> fileForEachChecksum;
        // The other local files of the checksums, neither excluded nor considered (marked now).
        std::function<QVariantList(const QStringList &checksums)> otherFilesOfChecksums;
        std::function<qint64()> filesNotConsidered;
        std::function<QVariantList()> emptyFiles;
        std::function<void(const QString &path)> markNotConsidered;
        std::function<void()> deleteChecksumRecords;

        // The checksum checks and link runs.
        DriverLinkEngine engine;

        std::function<void(const QVariantList &records)> writeForUpload;
        std::function<bool()> enginesRunning;
        std::function<void(const QVariantMap &record, bool linkCreated)> nonUploadedFile;
        std::function<void(const QVariantMap &record)> syncedProgress;
        // The error file of a checksum check or link run is read with these.
        DriverLinkRunErrors::Hooks errorHooks;

        // The list writing's stop sequence (no engine runs), the database reset of a cancelled
        // backup, and the run's end.
        std::function<void()> stopSequence;
        std::function<void()> resetForCancel;
        std::function<void()> cleanUpSection;
        std::function<void()> sizeCalculated;
        std::function<void()> hideIndefiniteProgress;
        // Waits in steps that end early on a cancel.
        std::function<void(std::chrono::milliseconds)> wait;
        std::function<void(const QString &line)> dedupTrace;
        std::function<void(const QString &line)> daemonTrace;
        // How long the final wait may see no file counted and nothing running before it gives up.
        std::chrono::seconds stallLimit{1800};
    };

    DriverChecksumLinks(DriverState &state, Hooks hooks, OperationQueue &linkQueue);
    ~DriverChecksumLinks();

    void fetchChecksumsFromDBAndUploadFiles();
    // One page: the checksum check of one file per checksum; the files to upload, or nothing when
    // cancelled or the check could not be read.
    std::optional<QVariantList> getValidChecksumFromEngine(const QStringList &checksums);

private:
    bool cancelled() const;
    void cancelEnd();
    void trace(const QString &line) const;
    bool allCounted() const;
    // The leftovers below a slice: links once few files are left, uploads whenever no batch runs.
    void queueLeftovers(bool needFewLeft);
    void handOver(QVariantList records);
    void finish();
    // Other files of checksums the account lacked: the engines upload them too.
    void uploadOtherFilesOfNewChecksums();

    DriverState &mState;
    Hooks mHooks;
    OperationQueue &mLinkQueue;
    DriverLinkRunErrors mErrors;
    DriverLinkResponses mResponses;
    DriverLinkRuns mLinks;
    QStringList mNewChecksums;
    // The account refused the engine (a critical error that already ended the run): the flow stops.
    std::atomic_bool mRefused{false};
};
