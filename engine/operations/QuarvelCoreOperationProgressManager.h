#pragma once

#include "engine/runner/QuarvelCoreOperationProgressModel.h"
#include "engine/runner/QuarvelCoreOperationStatsModel.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

// Turns the per-file reports of an operation's engines into the figures the user sees: bytes done
// against the total, the percentage, the speed, elapsed and estimated time, and the completed and
// remaining file counts. Each manager owns one and calls it under the manager's lock, which also
// serialises the reports of all engines; it has no lock of its own.
class QuarvelCoreOperationProgressManager {
public:
    // One reported file: {"progressModelData", "statsModelData", "engineNumber"}.
    struct BackedUpData {
        QuarvelCoreOperationProgressModel progressModelData;
        QuarvelCoreOperationStatsModel statsModelData;
        QString engineNumber; // decimal text
    };

    QuarvelCoreOperationProgressManager() = default;

    QDateTime operationStartTime() const { return mOperationStartTime; }
    void setOperationStartTime(const QDateTime &start)
    {
        mOperationStartTime = start;
        mOperationStartMs = start.isValid() ? start.toMSecsSinceEpoch() : 0;
    }
    double timeElapsedSeconds() const { return mTimeElapsedSeconds; }
    void setTimeElapsedSeconds(double seconds) { mTimeElapsedSeconds = seconds; }
    void setUserNameForDedup(const QString &user) { mUserName = user; }
    QString userName() const { return mUserName; }

    void showProgressDetailsForBackedUpData(const BackedUpData &data);
    // The progress data ("progressData" of a file-progress message); empty when the current file
    // record has no name.
    QVariantMap progressDetailsForOperation() const;
    // The same while no file moves: the elapsed time and the estimate worked out for now and the
    // speed zero; only the elapsed time while no file has been reported.
    QVariantMap progressDetailsWhileWaiting();
    // Makes the own record describe a file found in sync on the server.
    void setProgressDetailsForfileName(const QString &path, quint64 size);
    void setCumulativePreviousSessionTransferredSize(double bytes)
    {
        mCumulativePreviousSessionTransferredSize = bytes;
    }
    void removeBytesTransferredDetailsforEngine(const QString &engineNumber);

    const QuarvelCoreOperationProgressModel &progressModel() const { return mProgressModel; }
    const QuarvelCoreOperationStatsModel &statsModel() const { return mStatsModel; }
    quint64 totalSize() const { return mTotalSize; }
    double cumulativePercentage() const { return mCumulativePercentage; }
    double cumulativeTransferredSize() const { return mCumulativeTransferredSize; }
    double cumulativePreviousSessionTransferredSize() const
    {
        return mCumulativePreviousSessionTransferredSize;
    }
    QString elapsedtime() const;
    QString estimatedTimeString() const;
    QString completedFileCount() const;
    QString remainingFileCount() const;
    // The current file's size as shown ("filesize"); empty when the file has none.
    QString fileSizeText() const;
    QMap<QString, double> totalBytesTransferredDict() const { return mTotalBytesTransferredDict; }

    // Whole seconds still to go for `remaining` bytes when `done` bytes took `elapsed` seconds;
    // estimates of more than 12 hours show as a random time between 8 and 12 hours.
    static qint64 calculateEstimatedTime(double elapsed, double remaining, double done);

private:
    void calculatePercentageCompeltion();
    void calculatedEstimatedAndElapsedTimeForBackup();
    void calculateCompletedRemainingFileCounts();

    QuarvelCoreOperationProgressModel mProgressModel;
    QuarvelCoreOperationStatsModel mStatsModel;
    QDateTime mOperationStartTime;
    // The start as an instant, taken once: the elapsed time is worked out for every file, and a
    // local time costs a time-zone lookup each time it is converted.
    qint64 mOperationStartMs = 0;
    double mTimeElapsedSeconds = 0;
    // Worked out for every file, turned into text only when shown: most files' figures never are.
    std::optional<qint64> mElapsedSeconds;
    std::optional<qint64> mEstimatedSeconds;
    std::optional<quint64> mCompletedFiles;
    qint64 mRemainingFiles = 0;
    double mCumulativeTransferredSize = 0;
    double mCumulativePreviousSessionTransferredSize = 0;
    double mCumulativePercentage = 0;
    quint64 mTotalSize = 0;
    QMap<QString, double> mTotalBytesTransferredDict;
    QString mUserName;
};
