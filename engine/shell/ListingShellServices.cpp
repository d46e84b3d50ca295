#include "engine/shell/ListingShellServices.h"

#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/cleanup/AutomaticSync.h"
#include "engine/cleanup/CleanupEngineCommand.h"
#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/ListingLifecycle.h"
#include "engine/listing/ListingQuota.h"
#include "engine/listing/ListingRebuild.h"
#include "engine/listing/ListingSystemInfo.h"
#include "engine/listing/LocalReIndexRuns.h"
#include "engine/shell/AccountReload.h"
#include "engine/shell/ControllerAccountFlags.h"
#include "engine/shell/EngineHousekeeping.h"
#include "engine/shell/ProfileAccounts.h"
#include "engine/shell/ProfileFileWriter.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QFile>
#include <QPointer>

ListingShellServices::ListingShellServices(ZazivurAvevezController &controller)
{
    QPointer<ZazivurAvevezController> owner(&controller);
    ListingLifecycle::Services services;
    services.consoleUser = [] { return ZPUtility::currentConsoleUserName(); };
    services.currentBackupAccount = [owner] { return owner ? owner->gQuarvelUserName() : QString(); };
    services.isLocalBackupRunning = [owner] { return owner && owner->mIsLocalBackup(); };
    // The queue files live in the profiles' homes: written with the profile user's rights.
    services.queueWriter = [](const QString &profile, const QString &path, const QByteArray &bytes) {
        return ProfileFileWriter::write(profile, path, bytes);
    };
    services.recomputeQuota = [](const QString &account) { ListingQuota::updateLDBforSize(account); };
    services.rebuild = [](const QString &account) {
        ListingRebuild rebuild(account);
        rebuild.setVornSearch(&ListingShellServices::searchAccountFiles);
        // The refresh knows no profile: the console user's sign-in names the account's server.
        rebuild.setW2Check([](const QString &user) {
            return ControllerAccountFlags::isW2Account(user, ZPUtility::currentConsoleUserName());
        });
        return rebuild.run();
    };
    services.systemInfo = [](const QString &account) {
        // The refresh knows no profile: the console user's, as for the automatic sync below. The
        // file is still written while the "MagicFile" marker holds uploads back; only its upload waits.
        const QString console = ZPUtility::currentConsoleUserName();
        ListingSystemInfo::SystemInfoUpdate(account, systemInfoUpload(console), console);
    };
    services.autosync = [owner](const QString &account) {
        if (owner)
            AccountReload::reloadForListingAccount(*owner, account);
        AutomaticSync::Services autosync;
        autosync.cleanupLogFiles = [] { EngineHousekeeping::cleanupLogFiles(); };
        autosync.isW2Account = [](const QString &user, const QString &profile) {
            return ControllerAccountFlags::isW2Account(user, profile);
        };
        autosync.continuousBackupRunning = [owner] {
            const auto cdp = owner ? owner->vornCDPBackupController() : nullptr;
            return cdp && cdp->isCDPRunning();
        };
        AutomaticSync(autosync).performAutosync(account, ZPUtility::currentConsoleUserName());
    };
    // The root engine has no session bus: the restore view hears of a merge over the local link.
    services.restoreViewChanged = [owner](const QString &account, const QString &profile) {
        if (owner)
            owner->sendDataTagToProfileForUser(
                {{QStringLiteral("type"), QStringLiteral("updateRestoreView")},
                 {QStringLiteral("data"),
                  QVariantMap{{QStringLiteral("UserName"), account}, {QStringLiteral("Profile"), profile}}}},
                0, profile, account);
    };
    services.profileActsFor = [owner](const QString &profile, const QString &account) {
        return owner && owner->profileAccounts().owns(profile, account);
    };
    mLifecycle = std::make_unique<ListingLifecycle>(std::move(services));
    LocalReIndexRuns::Services reIndex;
    ListingLifecycle *lifecycle = mLifecycle.get();
    reIndex.drive = [lifecycle](const QString &profile, const QString &account) {
        return lifecycle->localRestoreDrive(profile, account);
    };
    reIndex.isDedup = [](const QString &account) {
        return UserDS::userDsObject()->isDedupServerForUserName(account);
    };
    mReIndexRuns = std::make_unique<LocalReIndexRuns>(std::move(reIndex));
}

ListingShellServices::~ListingShellServices() = default;

ListingSystemInfo::Upload ListingShellServices::systemInfoUpload(const QString &profile)
{
    if (ControllerAccountFlags::isMagicFileExists(profile))
        return {};
    return &ListingSystemInfo::uploadThroughSessionLog;
}

std::optional<QString> ListingShellServices::searchAccountFiles(const QString &account,
                                                                const QString &startPath)
{
    // The refresh knows no profile: the console user's, whose secrets the engine run reads.
    CleanupEngineCommand::Options options;
    options.user = account;
    options.profile = ZPUtility::currentConsoleUserName();
    options.runName = QStringLiteral("LDBListing");
    options.options = {QStringLiteral("--encode"), QStringLiteral("--search"), QStringLiteral("--file")};
    options.targetModule = QStringLiteral("home");
    options.targetPath = startPath == QLatin1String("/") ? QString() : startPath.mid(1) + QLatin1Char('/');
    CleanupEngineCommand command(options);
    const CleanupEngineCommand::Result &result = command.run();
    const QString error = result.started ? result.error.trimmed() : result.reason;
    QFile output(result.outputFile);
    if (!error.isEmpty() || !output.open(QIODevice::ReadOnly)) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Listing: the search of %1's files failed: %2")
                .arg(account, error.isEmpty() ? QStringLiteral("no output") : error),
            true);
        return std::nullopt;
    }
    return QString::fromUtf8(output.readAll());
}

bool ListingShellServices::deleteFilesFromLocalListing(const QVariantMap &data, const QString &senderProfile)
{
    return mLifecycle->deleteRecordInLocalDB(data, senderProfile);
}

bool ListingShellServices::queueAccountForRefresh(const QString &code, const QStringList &backupSet,
                                                  const QString &user, const QString &profile)
{
    return mLifecycle->workQueueOfProfile(profile).notify(user, code, backupSet);
}

namespace {
// The profile a re-index message acts for: a peer's own; root and the engine name it.
QString reIndexProfile(const QVariantMap &data, const QString &senderProfile)
{
    const QString named = data.value(QStringLiteral("Profile")).toString();
    if (senderProfile.isEmpty())
        return named;
    return named.isEmpty() || named == senderProfile ? senderProfile : QString();
}
} // namespace

void ListingShellServices::startLocalReIndex(const QVariantMap &data, const QString &senderProfile,
                                             std::function<void(const QVariantMap &)> reply)
{
    LocalReIndexRuns::Request request;
    request.profile = reIndexProfile(data, senderProfile);
    request.account = data.value(QStringLiteral("UserName")).toString();
    request.deviceId = data.value(QStringLiteral("DeviceId")).toString();
    mReIndexRuns->start(request, [reply](LocalReIndexRuns::Event event, const QVariantMap &details) {
        QVariantMap answer = details;
        answer.insert(QStringLiteral("State"),
                      event == LocalReIndexRuns::Event::Started    ? QStringLiteral("Started")
                      : event == LocalReIndexRuns::Event::Finished ? QStringLiteral("Finished")
                                                                   : QStringLiteral("Failed"));
        if (reply)
            reply(answer);
    });
}

void ListingShellServices::stopLocalReIndex(const QVariantMap &data, const QString &senderProfile)
{
    const QString profile = reIndexProfile(data, senderProfile);
    if (!profile.isEmpty())
        mReIndexRuns->stop(profile);
}

QString ListingShellServices::reIndexedListing(const QVariantMap &data, const QString &senderProfile) const
{
    const QString profile = reIndexProfile(data, senderProfile);
    return profile.isEmpty()
               ? QString()
               : mReIndexRuns->finishedListing(profile, data.value(QStringLiteral("UserName")).toString());
}

void ListingShellServices::startListingPoll()
{
    mLifecycle->initLDB();
}
