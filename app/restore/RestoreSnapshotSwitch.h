#pragma once

#include <QString>

#include <functional>
#include <memory>

// The snapshots switch of a sister-service (rsync) account as the restore view uses it: a request
// to switch the account's snapshots on or off, answered with the new state or a failure.
class RestoreSnapshotSwitch {
public:
    struct Calls {
        std::function<void(bool enabled)> switched;
        std::function<void(const QString &error)> failed;
    };
    virtual ~RestoreSnapshotSwitch() = default;
    virtual void setCalls(Calls calls) = 0;
    virtual void enableSnapshots() = 0;
    virtual void disableSnapshots() = 0;

    // The sister service's own switch for the signed-in account.
    static std::unique_ptr<RestoreSnapshotSwitch> makeServiceSwitch();
};
