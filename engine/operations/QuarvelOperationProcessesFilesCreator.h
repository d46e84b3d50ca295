#pragma once

#include "engine/operations/QuarvelEngineInputFilesCreator.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

class QuarvelOperationDataModel;
class QuarvelOperationFileExcludeController;
class QuarvelOperationProcessesFilesCreatorProtocol;

// The base of the list creators: writes numbered engine input lists into the operation folder,
// reports each to the manager, keeps the running totals and finds the backup-set items that are
// gone before the lists are made. Its subclasses decide what goes into which list.
class QuarvelOperationProcessesFilesCreator : public QuarvelEngineInputFilesCreator {
public:
    // Between the checksum and the target of a link line.
    static const QString kLinkSeparator;
    // Whether a path cannot stand on a list line as it is: a line break splits it, the link
    // separator cuts it short, and a name that was not valid UTF-8 no longer names the file.
    static bool listsCannotCarry(const QString &path);

    QuarvelOperationProcessesFilesCreator();
    ~QuarvelOperationProcessesFilesCreator() override;
    QuarvelOperationProcessesFilesCreator(const QuarvelOperationProcessesFilesCreator &) = delete;
    QuarvelOperationProcessesFilesCreator &operator=(const QuarvelOperationProcessesFilesCreator &) = delete;

    void startProcessFileCreation() override {}
    void stopProcessFileCreation() override {}

    // Writes the lines as list `index` named `name` ("%@/%@_%llu" in the operation folder) and
    // reports it; a list that could not be written stops the listing and is reported as the run's
    // failure instead.
    virtual void writeFileForEngineWithFileList(const QStringList &lines, quint64 index, const QString &name);
    // "[<operation>] <text> " into the interactive trace.
    void writeTraceWithString(const QString &text, bool shouldWriteImmediately = false) const;
    void initializeExcludeController() override;
    void checkForMissingBackupsetContent();

    // ---- Line formats ----
    // "<path>:<checksum>$<date>$<size>$<file seek>$<folder seek>$<full-path seek>"; date and size
    // are 20-digit zero-padded decimals, a missing folder seek identifier is "NA".
    static QString dedupLine(const QString &path, const QString &checksum, const QString &modificationDate,
                             quint64 size, const QString &fileSeekId, const QString &folderSeekId,
                             const QString &fullPathSeekId);
    // A dedup line followed by the separator and "<target>$<version>$<repository>$<0|1>".
    static QString linkLine(const QString &dedupLineOfFile, const QString &targetPath,
                            const QString &targetVersion, const QString &repositoryNumber);
    // Whole seconds since 1970 of a local "MM-dd-yyyy HH:mm:ss" text; "0" when it does not parse.
    static QString convertDateFormatToUnix(const QString &dateText);
    // The trace of a four-engine split that found no list still open for a path.
    static QString noOpenListTrace(const bool open[4], const quint64 totals[4]);

    // ---- Fields ----
    QuarvelOperationProcessesFilesCreatorProtocol *delegate() const { return mDelegate; }
    void setDelegate(QuarvelOperationProcessesFilesCreatorProtocol *delegate) { mDelegate = delegate; }
    std::shared_ptr<QuarvelOperationDataModel> operationData() const { return mOperationData; }
    void setOperationData(std::shared_ptr<QuarvelOperationDataModel> data)
    {
        mOperationData = std::move(data);
    }
    QString userName() const;
    void setUserName(const QString &name);
    QString profileName() const;
    void setProfileName(const QString &name);
    QString pathForOperationFolder() const { return mPathForOperationFolder; }
    void setPathForOperationFolder(const QString &folder) { mPathForOperationFolder = folder; }
    QStringList operationSet() const { return mOperationSet; }
    void setOperationSet(const QStringList &set) { mOperationSet = set; }
    QuarvelOperationFileExcludeController *excludeController() const { return mExcludeController.get(); }

    quint64 totalFilesConsidered() const { return mTotalFilesConsidered; }
    void setTotalFilesConsidered(quint64 count) { mTotalFilesConsidered = count; }
    quint64 totalFileSizeConsidered() const { return mTotalFileSizeConsidered; }
    void setTotalFileSizeConsidered(quint64 bytes) { mTotalFileSizeConsidered = bytes; }
    bool shouldStopProcessFilesCreation() const { return mShouldStopProcessFilesCreation; }
    void setShouldStopProcessFilesCreation(bool stop) { mShouldStopProcessFilesCreation = stop; }
    quint64 processFilesCreatedCount() const { return mProcessFilesCreatedCount; }
    quint64 totalFilesWriteIntoInputFile() const { return mTotalFilesWriteIntoInputFile; }
    quint64 totalFilesFetchFromDB() const { return mTotalFilesFetchFromDB; }
    quint64 totalFilesWithConsideredValue1() const { return mTotalFilesWithConsideredValue1; }
    quint64 totalFilesWithConsideredValue0() const { return mTotalFilesWithConsideredValue0; }

    QStringList missingFileBackupsetContent() const override;
    QStringList missingFolderBackupsetContent() const override;
    QVariantList missingSyncFileBackupsetContentDetails() const override;
    void setMissingFileBackupsetContent(const QStringList &paths);
    void setMissingFolderBackupsetContent(const QStringList &paths);
    void setMissingSyncFileBackupsetContentDetails(const QVariantList &details);

protected:
    // {"totalFilesConsidered", "totalFileSizeConsidered"} of the current totals.
    QVariantMap cumulativeStatistics() const;
    // Writes the list file; false, with the reason traced, when it could not be written. The first
    // failure stops the listing and tells the manager (didFailToWriteRunFile). `failureFormat`
    // takes the path and the reason.
    bool writeListFile(
        const QString &path, const QStringList &lines,
        const QString &failureFormat = QStringLiteral("Error occured while creating file list: %1 error:%2"));
    // "The list of files for the transfer could not be written in <folder>: <system's reason>".
    static QString unwritableRunFileReason(const QString &path, const QString &error);
    // A file the run needs could not be written: the listing stops and the manager hears the
    // reason, once.
    void failForUnwritableRunFile(const QString &reason);
    QString listPath(const QString &folder, const QString &name, quint64 index) const;
    // writeFileForEngineWithFileList with more of the list's own figures for its report.
    void writeListAndReport(const QStringList &lines, quint64 index, const QString &name,
                            const QVariantMap &listFigures);

    std::atomic<QuarvelOperationProcessesFilesCreatorProtocol *> mDelegate{nullptr};
    std::shared_ptr<QuarvelOperationDataModel> mOperationData;
    std::atomic<quint64> mTotalFilesConsidered{0};
    std::atomic<quint64> mTotalFileSizeConsidered{0};
    std::atomic<bool> mShouldStopProcessFilesCreation{false};
    std::atomic<bool> mListWriteFailed{false};
    std::atomic<quint64> mProcessFilesCreatedCount{0};
    std::atomic<quint64> mTotalFilesWriteIntoInputFile{0};
    std::atomic<quint64> mTotalFilesFetchFromDB{0};
    std::atomic<quint64> mTotalFilesWithConsideredValue1{0};
    std::atomic<quint64> mTotalFilesWithConsideredValue0{0};

private:
    mutable std::mutex mFieldLock; // names and the missing-content arrays
    QString mUserName;
    QString mProfileName;
    QString mPathForOperationFolder;
    QStringList mOperationSet;
    QStringList mMissingFileBackupsetContent;
    QStringList mMissingFolderBackupsetContent;
    QVariantList mMissingSyncFileBackupsetContentDetails;
    std::unique_ptr<QuarvelOperationFileExcludeController> mExcludeController;
};
