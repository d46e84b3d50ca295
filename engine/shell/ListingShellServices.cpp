#include "shell/ListingShellServices.h"

#include "account/ZPUtility.h"
#include "listing/ListingLifecycle.h"
#include "listing/ListingRebuild.h"
#include "listing/ListingSystemInfo.h"
#include "shell/ZazivurAvevezController.h"

#include <QPointer>

ListingShellServices::ListingShellServices(ZazivurAvevezController &controller)
{
    QPointer<ZazivurAvevezController> owner(&controller);
    ListingLifecycle::Services services;
    services.consoleUser = [] { return ZPUtility::currentConsoleUserName(); };
    services.currentBackupAccount = [owner] { return owner ? owner->gQuarvelUserName() : QString(); };
    services.isLocalBackupRunning = [] { return false; };
    services.rebuild = [](const QString &account) { return ListingRebuild(account).run(); };
    services.systemInfo = [](const QString &account) {
        ListingSystemInfo::SystemInfoUpdate(account, &ListingSystemInfo::uploadThroughSessionLog);
    };
    mLifecycle = std::make_unique<ListingLifecycle>(std::move(services));
    mLifecycle->initLDB();
}

ListingShellServices::~ListingShellServices() = default;

bool ListingShellServices::deleteFilesFromLocalListing(const QVariantMap &data, const QString &senderProfile)
{
    return mLifecycle->deleteRecordInLocalDB(data, senderProfile);
}

void ListingShellServices::notifyDaemonWithOpCode(const QString &code)
{
    mLifecycle->notifyDaemonWithOpCode(code);
}
