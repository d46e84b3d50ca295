#include "app/restore/VornRestoreListing.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restapi/VornRESTListingController.h"
#include "common/rsync/RSyncRequests.h"
#include "app/signin/QVAccountFiles.h"
#include "common/vorn/VornListingController.h"

#include <QMetaObject>
#include <QPointer>

struct VornRestoreListing::Pending : VornListingDelegate {
    VornRestoreListing *owner = nullptr;
    std::unique_ptr<VornListingController> operation;
    Done done;
    QString deviceId;
    bool trash = false;

    Owner listingOwner() const override { return trash ? Owner::DedupTrashView : Owner::RestoreView; }
    QString restoreDeviceId() const override { return deviceId; }
    void fileListingDidStart(VornListingController &) override {}
    void fileListingDidFinishSuccessfully(VornListingController &op) override
    {
        owner->finish(this, {true, QString(), op.fileList()});
    }
    void fileListingDidFailWithError(const QString &message, VornListingController &) override
    {
        owner->finish(this, {false, message, {}});
    }
    void fileListingDidFailWithError(VornListingController &) override
    {
        owner->finish(this, {false, QString(), {}});
    }
};

struct VornRestoreListing::SisterPending : RSyncRequestDelegate {
    VornRestoreListing *owner = nullptr;
    std::unique_ptr<RSyncListingController> operation;
    Done done;
    std::function<bool()> isW2;

    bool isW2Account() const override { return isW2 && isW2(); }
    void requestDidFinishSuccessfully(QObject &, const QVariantMap &output) override
    {
        owner->finishSister(this, {true, QString(), output.value(QStringLiteral("items")).toList()});
    }
    void requestDidFailWithError(const QString &message, QObject &) override
    {
        owner->finishSister(this, {false, message, {}});
    }
};

VornRestoreListing::VornRestoreListing(QObject *parent) : QObject(parent) {}

VornRestoreListing::~VornRestoreListing() { cancelAll(); }

QString VornRestoreListing::restDeviceId(const QString &deviceId)
{
    return deviceId.size() > 8 ? deviceId.mid(4, deviceId.size() - 8) : QString();
}

bool VornRestoreListing::usesRest(const Request &request, bool commandLineSwitch)
{
    return !commandLineSwitch && !request.signInListing && !request.trash && request.source == Source::Online &&
           !(request.dedup && request.snapshot);
}

void VornRestoreListing::list(const Request &request, Done done)
{
    // The sister service's older accounts are not served by the storage API nor its engine.
    if (!User::sharedUser()->isVornUser() && request.source == Source::Online && !request.trash) {
        listSisterFolder(request, std::move(done));
        return;
    }
    auto pending = std::make_unique<Pending>();
    pending->owner = this;
    pending->done = std::move(done);
    pending->deviceId = request.deviceId;
    pending->trash = request.trash;
    const bool rest = usesRest(request, ZPUtility::shouldRunCLUCommand());
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        rest ? QStringLiteral("Calling Rest API: 0: %1:%1 ").arg(int(request.signInListing))
             : QStringLiteral("Calling CLU Command: %1: %2:%2 ")
                   .arg(int(ZPUtility::shouldRunCLUCommand()))
                   .arg(int(request.signInListing)),
        true);
    Pending *raw = pending.get();
    if (rest) {
        auto operation = std::make_unique<VornRESTListingController>();
        QString folder = request.folder;
        while (folder.startsWith(QLatin1Char('/')))
            folder.remove(0, 1);
        operation->setPathRoot(folder);
        operation->setDelegate(raw);
        if (request.dedup) {
            operation->setIsDedup(true);
            operation->setDeviceId(restDeviceId(request.deviceId));
            operation->setIsSnapshot(false);
        }
        VornRESTListingController *rawOperation = operation.get();
        raw->operation = std::move(operation);
        mPending.push_back(std::move(pending));
        rawOperation->startListing();
        return;
    }
    auto operation = std::make_unique<VornListingController>();
    operation->setPathRoot(request.folder);
    operation->setDelegate(raw);
    operation->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    operation->setProxyObjectWithSettingsFile(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting));
    if (request.dedup)
        operation->setDeviceId(request.deviceId);
    if (request.snapshot) {
        operation->setIsSnapShotClicked(true);
        operation->setEndDateOfSnapShot(request.endDate);
    }
    VornListingController *rawOperation = operation.get();
    raw->operation = std::move(operation);
    mPending.push_back(std::move(pending));
    rawOperation->startListing(request.source == Source::LocalDevice);
}

void VornRestoreListing::listSisterFolder(const Request &request, Done done)
{
    auto pending = std::make_unique<SisterPending>();
    pending->owner = this;
    pending->done = std::move(done);
    pending->isW2 = mIsW2Account;
    pending->operation = std::make_unique<RSyncListingController>();
    QString folder = request.folder;
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    pending->operation->setPathRoot(folder);
    pending->operation->setDelegate(pending.get());
    RSyncListingController *operation = pending->operation.get();
    mSisterPending.push_back(std::move(pending));
    operation->startListing();
}

void VornRestoreListing::finishSister(SisterPending *pending, const Result &result)
{
    for (auto it = mSisterPending.begin(); it != mSisterPending.end(); ++it) {
        if (it->get() != pending)
            continue;
        // Still inside the operation's call-back: it goes on the next turn.
        std::shared_ptr<SisterPending> kept(std::move(*it));
        mSisterPending.erase(it);
        kept->operation->setDelegate(nullptr);
        const Done done = kept->done;
        QMetaObject::invokeMethod(
            this, [kept] {}, Qt::QueuedConnection);
        if (done)
            done(result);
        return;
    }
}

void VornRestoreListing::finish(Pending *pending, const Result &result)
{
    // The operation is still inside its call-back: it is dropped on the next turn.
    for (auto it = mPending.begin(); it != mPending.end(); ++it) {
        if (it->get() != pending)
            continue;
        std::shared_ptr<Pending> kept(std::move(*it));
        mPending.erase(it);
        kept->operation->setDelegate(nullptr);
        const Done done = kept->done;
        QMetaObject::invokeMethod(this, [kept] {}, Qt::QueuedConnection);
        if (done)
            done(result);
        return;
    }
}

void VornRestoreListing::cancelAll()
{
    for (const std::unique_ptr<Pending> &pending : mPending) {
        pending->operation->setDelegate(nullptr);
        pending->operation->cancelListing();
    }
    // Engine listings still running are let finish on their own thread before they go.
    std::vector<std::shared_ptr<Pending>> kept;
    for (std::unique_ptr<Pending> &pending : mPending)
        kept.push_back(std::shared_ptr<Pending>(std::move(pending)));
    mPending.clear();
    if (!kept.empty())
        QMetaObject::invokeMethod(this, [kept] {}, Qt::QueuedConnection);
    // A sister listing has nothing to stop: its answer is no longer heard.
    for (const std::unique_ptr<SisterPending> &pending : mSisterPending)
        pending->operation->setDelegate(nullptr);
    std::vector<std::shared_ptr<SisterPending>> sisters;
    for (std::unique_ptr<SisterPending> &pending : mSisterPending)
        sisters.push_back(std::shared_ptr<SisterPending>(std::move(pending)));
    mSisterPending.clear();
    if (!sisters.empty())
        QMetaObject::invokeMethod(
            this, [sisters] {}, Qt::QueuedConnection);
}
