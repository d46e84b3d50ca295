#pragma once

#include "engine/runner/QuarvelVersionRestoreModel.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

// The state of one backup or restore, one object per operation shared by its controller, manager,
// engine pool, engine operations and logs. The controller fills the set-up fields before the
// manager thread starts; the states, codes and extra data change while engines run on other
// threads and are therefore atomic or locked.
class QuarvelOperationDataModel {
public:
    enum OperationType { OnlineBackup = 0, LocalBackup = 1, OnlineRestore = 2, LocalRestore = 3 };
    enum CurrentState { Running = 0, Paused = 1, Cancelled = 2, Failed = 3, Completing = 4 };
    enum FileCreationState { ListCreationRequested = 4000, ListCreationRunning = 4001, ListsComplete = 4002 };
    enum LinkFileCreationState {
        LinkGenerationStarted = 5000,
        LinkListsInProgress = 5001,
        LinkListsComplete = 5002
    };

    QuarvelOperationDataModel() = default;
    QuarvelOperationDataModel(const QuarvelOperationDataModel &) = delete;
    QuarvelOperationDataModel &operator=(const QuarvelOperationDataModel &) = delete;

    qint32 operationType() const { return mOperationType; }
    void setOperationType(qint32 value) { mOperationType = value; }
    qint32 operationDetailedType() const { return mOperationDetailedType; }
    void setOperationDetailedType(qint32 value) { mOperationDetailedType = value; }
    qint32 operationCurrentState() const { return mOperationCurrentState; }
    void setOperationCurrentState(qint32 value) { mOperationCurrentState = value; }
    qint32 serverType() const { return mServerType; }
    void setServerType(qint32 value) { mServerType = value; }
    qint32 operationStartType() const { return mOperationStartType; }
    void setOperationStartType(qint32 value) { mOperationStartType = value; }
    qint32 engineFileCreationState() const { return mEngineFileCreationState; }
    void setEngineFileCreationState(qint32 value) { mEngineFileCreationState = value; }
    qint32 linkEngineFileCreationState() const { return mLinkEngineFileCreationState; }
    void setLinkEngineFileCreationState(qint32 value) { mLinkEngineFileCreationState = value; }
    qint32 enginesProcessingState() const { return mEnginesProcessingState; }
    void setEnginesProcessingState(qint32 value) { mEnginesProcessingState = value; }
    QString destinationForEngine() const { return mDestinationForEngine; }
    void setDestinationForEngine(const QString &value) { mDestinationForEngine = value; }
    QStringList operationSet() const;
    void setOperationSet(const QStringList &value);
    qint32 operationErrorCode() const { return mOperationErrorCode; }
    void setOperationErrorCode(qint32 value) { mOperationErrorCode = value; }
    qint32 localBackupDriveFileSystem() const { return mLocalBackupDriveFileSystem; }
    void setLocalBackupDriveFileSystem(qint32 value) { mLocalBackupDriveFileSystem = value; }
    qint32 localBackupDriveType() const { return mLocalBackupDriveType; }
    void setLocalBackupDriveType(qint32 value) { mLocalBackupDriveType = value; }
    QString localBackupDrivePath() const { return mLocalBackupDrivePath; }
    void setLocalBackupDrivePath(const QString &value) { mLocalBackupDrivePath = value; }
    QString restoreDestinationPath() const { return mRestoreDestinationPath; }
    void setRestoreDestinationPath(const QString &value) { mRestoreDestinationPath = value; }
    QString snapShotEndDate() const { return mSnapShotEndDate; }
    void setSnapShotEndDate(const QString &value) { mSnapShotEndDate = value; }
    // A new record already holds an empty request, so its fields can be set at once.
    QuarvelVersionRestoreModel &versionModel() { return mVersionModel; }
    const QuarvelVersionRestoreModel &versionModel() const { return mVersionModel; }
    void setVersionModel(const QuarvelVersionRestoreModel &value) { mVersionModel = value; }
    bool isOpStartedFromRemote() const { return mIsOpStartedFromRemote; }
    void setIsOpStartedFromRemote(bool value) { mIsOpStartedFromRemote = value; }
    qint32 operationCancellationType() const { return mOperationCancellationType; }
    void setOperationCancellationType(qint32 value) { mOperationCancellationType = value; }
    // The operation was ended by the engine's own stop (a service stop or restart), not by anyone's
    // request: it ends as interrupted, whatever the cancellation type says.
    bool endedByEngineStop() const { return mEndedByEngineStop; }
    void setEndedByEngineStop(bool value) { mEndedByEngineStop = value; }
    QVariantMap operationExtraData() const;
    void setOperationExtraData(const QVariantMap &value);
    QString operationNameForTrace() const { return mOperationNameForTrace; }
    void setOperationNameForTrace(const QString &value) { mOperationNameForTrace = value; }
    bool shouldEnumerateForOnlineBackup() const { return mShouldEnumerateForOnlineBackup; }
    void setShouldEnumerateForOnlineBackup(bool value) { mShouldEnumerateForOnlineBackup = value; }
    qint32 trashRestoreType() const { return mTrashRestoreType; }
    void setTrashRestoreType(qint32 value) { mTrashRestoreType = value; }

    // "OnlineBackup", "LocalBackup", "OnlineRestore", "LocalRestore" for the types 0 to 3.
    static QString nameOfOperationType(qint32 type);

private:
    std::atomic<qint32> mOperationType{0};
    std::atomic<qint32> mOperationDetailedType{0};
    std::atomic<qint32> mOperationCurrentState{0};
    std::atomic<qint32> mServerType{0};
    std::atomic<qint32> mOperationStartType{0};
    std::atomic<qint32> mEngineFileCreationState{0};
    std::atomic<qint32> mLinkEngineFileCreationState{0};
    std::atomic<qint32> mEnginesProcessingState{0};
    QString mDestinationForEngine;
    QStringList mOperationSet;
    std::atomic<qint32> mOperationErrorCode{0};
    qint32 mLocalBackupDriveFileSystem = 0;
    qint32 mLocalBackupDriveType = 0;
    QString mLocalBackupDrivePath;
    QString mRestoreDestinationPath;
    QString mSnapShotEndDate;
    QuarvelVersionRestoreModel mVersionModel;
    std::atomic<bool> mIsOpStartedFromRemote{false};
    std::atomic<qint32> mOperationCancellationType{0};
    std::atomic<bool> mEndedByEngineStop{false};
    QVariantMap mOperationExtraData;
    QString mOperationNameForTrace;
    std::atomic<bool> mShouldEnumerateForOnlineBackup{false};
    qint32 mTrashRestoreType = 0;
    mutable QMutex mLock; // the set and the extra data are replaced whole while others read them
};
