#pragma once

#include "common/platform/Result.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// One request about a backup or restore ("clientCoreOperation" data, and the engine's own starts
// from the scheduler, continuous protection and the web console): what to do, to which operation
// of which account on which profile, and the per-case data. The application builds it and writes
// it with toMap(); the engine reads it once where the message arrives and carries the value down
// to the operation controller. The written dictionary is the one the link has always carried.
struct CoreOperationRequest {
    enum class Action : int { Start = 0, Pause = 1, Resume = 2, Stop = 3 };
    enum class OperationType : int { OnlineBackup = 0, LocalBackup = 1, OnlineRestore = 2, LocalRestore = 3 };
    enum class StartType : int { Interactive = 0, Scheduled = 1, Continuous = 2, DedupContinuous = 3 };
    // 1 and 2 are both dedup accounts; 3 the rsync kind.
    enum class ServerType : int { Storage = 0, Dedup = 1, DedupDBFetch = 2, Rsync = 3 };
    // The trace names of the kinds of operation.
    enum class DetailedType : int {
        OnlineBackupOp = 0,
        OnlineBackupNetworkDriveOp = 1,
        OnlineRestoreOp = 2,
        OnlineRestoreTrashOp = 3,
        OnlineRestoreSearchOp = 4,
        OnlineRestoreSnapShotOp = 5,
        ERestoreVersionOp = 6,
        ERestoreVersionTrashOp = 7,
        LocalBackupOp = 8,
        LocalBackupWifiOp = 9,
        LocalRestoreOp = 10,
        LocalRestoreSearchOp = 11,
    };

    // The per-case data ("operationData"). The keys the engine decides on are typed; the rest (the
    // restore set, the version's display texts) is carried as it came.
    struct OperationData {
        std::optional<QList<int>> extraOperationSetting; // 0: stop the account's local backup first
        std::optional<int> cancelType;                   // in stops: why
        std::optional<bool> isRemoteAction;              // started from the web console
        std::optional<QString> localBackupDestination;   // the drive of a local backup or restore
        std::optional<QString> restoreLocation;          // the folder a restore writes into
        std::optional<QString> deviceID, nickName;       // the computer a restore reads from
        std::optional<QString> snapShotEndDate;
        std::optional<QString> newDBVorn;      // present for the newer kind of trash restore
        std::optional<int> versionRestoreType; // 1: one file's version
        std::optional<qint64> versionForRestore;
        QVariantMap other;

        bool operator==(const OperationData &) const = default;
    };

    QString userName;
    QString profileName;
    Action actionType = Action::Start;
    OperationType operationType = OperationType::OnlineBackup;
    // Absent ones read as 0 where a value is needed.
    std::optional<StartType> operationStartType;
    std::optional<DetailedType> operationDetailedType;
    std::optional<ServerType> serverType;
    // The start's token the engine echoes in the run's frames.
    std::optional<QString> requestId;
    // Absent and empty are written apart, as the senders always have.
    std::optional<OperationData> operationData;
    // Keys of the request not named above, kept for the traces that print it.
    QVariantMap other;

    bool operator==(const CoreOperationRequest &) const = default;

    // A peer's request, checked: the first field missing or malformed is the reason of the failure.
    static Result<CoreOperationRequest> parse(const QVariantMap &details);
    // The engine's own details: a missing or odd value reads as the engine always read it (0, empty).
    static CoreOperationRequest fromDetails(const QVariantMap &details);
    QVariantMap toMap() const;

    int startType() const { return int(operationStartType.value_or(StartType::Interactive)); }
    int detailedType() const { return int(operationDetailedType.value_or(DetailedType::OnlineBackupOp)); }
    int server() const { return int(serverType.value_or(ServerType::Storage)); }
    const OperationData &data() const;
    // The data, made when there was none.
    OperationData &dataToFill();
    bool isBackup() const
    {
        return operationType != OperationType::OnlineRestore && operationType != OperationType::LocalRestore;
    }
};
