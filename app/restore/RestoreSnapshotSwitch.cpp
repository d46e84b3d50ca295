#include "app/restore/RestoreSnapshotSwitch.h"

#include "common/rsync/RSyncRequests.h"

namespace {

class ServiceSnapshotSwitch : public RestoreSnapshotSwitch, private RSyncRequestDelegate {
public:
    ServiceSnapshotSwitch() { mController.setDelegate(this); }
    void setCalls(Calls calls) override { mCalls = std::move(calls); }
    void enableSnapshots() override { mController.enableSnapshots(); }
    void disableSnapshots() override { mController.disableSnapshots(); }

private:
    bool isW2Account() const override { return false; }
    void requestDidFinishSuccessfully(QObject &, const QVariantMap &output) override
    {
        if (mCalls.switched)
            mCalls.switched(output.value(QStringLiteral("enabled")).toBool());
    }
    void requestDidFailWithError(const QString &message, QObject &) override
    {
        if (mCalls.failed)
            mCalls.failed(message);
    }

    RSyncSnapshotsController mController;
    Calls mCalls;
};

} // namespace

std::unique_ptr<RestoreSnapshotSwitch> RestoreSnapshotSwitch::makeServiceSwitch()
{
    return std::make_unique<ServiceSnapshotSwitch>();
}
