#include "tests/engine/operations/OperationsTestSupport.h"
#include "tests/engine/operations/QuarvelCoreOperationsCoordinatorTestAccess.h"
#include "tests/support/EventWait.h"

#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/ProfileAccountFiles.h"

#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/foundation/TcpMessageSocket.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelInteractiveRestoreOperationController.h"
#include "engine/operations/QuarvelIntercativeBackupOperationController.h"
#include "tests/support/LinkFrame.h"
#include "tests/support/LinkTestClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <pwd.h>
#include <unistd.h>

void ensureApplication()
{
    StandinHarness::ensureApplication();
}

bool spinUntil(const std::function<bool()> &done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        zptest::serveEvents();
    return done();
}

QVariantMap runOperationOverLink(LinkTestClient &link, const QVariantMap &request, const QString &user,
                                 qint32 slot, const QString &profile)
{
    link.clear();
    link.send("clientCoreOperation", request);
    // A link that never stood or broke off brings no answer: no point waiting for one.
    EXPECT_TRUE(spinUntil([&] { return !link.progress(6).isEmpty() || !link.isConnected(); }, 240000));
    EXPECT_TRUE(link.isConnected()) << "the engine's link is gone";
    EXPECT_TRUE(spinUntil([&] {
        return !QuarvelCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(user, slot,
                                                                                                 profile);
    }));
    return link.progress(6).value(QStringLiteral("operationData")).toMap();
}

// ---------------------------------------------------------------------------------------------

void FakeDaemon::stopAllOperationOnMachineAdoptforUser(const QString &user, const QString &deviceID)
{
    std::lock_guard lock(mLock);
    mCalls << QStringLiteral("adopt %1 %2").arg(user, deviceID);
}

void FakeDaemon::stopAllOperationOnMachineDetailsForUserWithMupltipleProfile(const QString &user)
{
    std::lock_guard lock(mLock);
    mCalls << QStringLiteral("deleted %1").arg(user);
}

void FakeDaemon::notifyDaemonWithOpCode(const QString &code, const QStringList &set, const QString &user,
                                        const QString &profile)
{
    std::lock_guard lock(mLock);
    mCalls << QStringLiteral("notify %1 %2 %3 %4").arg(code, set.join(QLatin1Char(',')), user, profile);
}

void FakeDaemon::uploadLocalBackupQuotaForUser(const QString &user, const QString &profile)
{
    std::lock_guard lock(mLock);
    mCalls << QStringLiteral("quota %1 %2").arg(user, profile);
}

QStringList FakeDaemon::calls() const
{
    std::lock_guard lock(mLock);
    return mCalls;
}

FakeCoordinator::FakeCoordinator()
{
    QuarvelCoreOperationsCoordinator *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
    coordinator->setDaemonController(daemon);
    QuarvelCoreOperationsCoordinatorTestAccess::setWaitStep(*coordinator, std::chrono::milliseconds(50));
    // Requests routed to the coordinator get the engine's controllers; the world counts them out,
    // when their destructors (which join their log uploads) have returned, on whatever thread.
    QuarvelCoreOperationsCoordinatorTestAccess::setOperationControllerFactory(
        *coordinator, [made = mMade](qint32 type) -> QuarvelCoreOperationsCoordinator::ControllerPtr {
            auto release = [made](QuarvelCoreOperationMainController *controller) {
                std::default_delete<QuarvelCoreOperationMainController>()(controller);
                std::lock_guard lock(made->lock);
                --made->alive;
            };
            using Owned = std::unique_ptr<QuarvelCoreOperationMainController, decltype(release)>;
            Owned owned = type == 2 || type == 3
                              ? Owned(std::make_unique<QuarvelInteractiveRestoreOperationController>().release(),
                                      release)
                              : Owned(std::make_unique<QuarvelIntercativeBackupOperationController>().release(),
                                      release);
            std::shared_ptr<QuarvelCoreOperationMainController> controller(std::move(owned));
            std::lock_guard lock(made->lock);
            ++made->alive;
            made->controllers << controller;
            return controller;
        });
}

void FakeCoordinator::resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap &data)
{
    std::lock_guard lock(mLock);
    mPre << data;
}

void FakeCoordinator::scheduleOperationCompletedWithDetails(const QVariantMap &data)
{
    std::lock_guard lock(mLock);
    mSchedule << data;
}

void FakeCoordinator::begin(const std::shared_ptr<QuarvelCoreOperationMainController> &controller,
                            const QVariantMap &details)
{
    const qint32 type = details.value(QStringLiteral("operationType")).toInt();
    {
        std::lock_guard lock(mLock);
        mBegun << Begun{controller, details.value(QStringLiteral("userName")).toString(), type,
                        details.value(QStringLiteral("profileName")).toString()};
    }
    QuarvelCoreOperationsCoordinator *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
    // The factory only lends the controller: the coordinator keeps its factory past the test, and a
    // held controller would outlive the world with its log uploads still running.
    QuarvelCoreOperationsCoordinatorTestAccess::setOperationControllerFactory(
        *coordinator, [weak = std::weak_ptr(controller)](qint32) { return weak.lock(); });
    coordinator->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(details),
                                               details.value(QStringLiteral("operationStartType")).toInt());
}

bool FakeCoordinator::letGo()
{
    // An operation the test left running stays in its slot; only ended ones are waited for.
    const auto onlyHere = [this] {
        std::lock_guard lock(mLock);
        for (const Begun &entry : std::as_const(mBegun))
            if (entry.controller.use_count() > 1 && !isRunning(entry))
                return false;
        return true;
    };
    const bool alone = spinUntil(onlyHere, letGoWaitMs);
    QList<Begun> begun;
    {
        std::lock_guard lock(mLock);
        begun.swap(mBegun);
    }
    // The last holder here: the destructors wait for the operations' log uploads on this thread.
    begun.clear();
    // The main thread's queue drops the coordinator's last reference to a made controller, so
    // the wait turns the event loop; a controller left in its slot stays.
    const auto madeGone = [this] {
        QList<std::weak_ptr<CoordinatedOperationController>> made;
        int alive = 0;
        {
            std::lock_guard lock(mMade->lock);
            made = mMade->controllers;
            alive = mMade->alive;
        }
        const auto running =
            QuarvelCoreOperationsCoordinator::sharedCoordinator()->getAllOperationController();
        int inSlots = 0;
        for (const auto &weak : std::as_const(made)) {
            const auto controller = weak.lock();
            if (controller && !running.contains(controller))
                return false;
            inSlots += controller ? 1 : 0;
        }
        // A controller whose last holder was another thread may still be in its destructor.
        return alive == inSlots;
    };
    return spinUntil(madeGone, letGoWaitMs) && alone;
}

int FakeCoordinator::completions() const
{
    QList<Begun> begun;
    {
        std::lock_guard lock(mLock);
        begun = mBegun;
    }
    int done = 0;
    for (const Begun &entry : std::as_const(begun))
        if (!isRunning(entry))
            ++done;
    return done;
}

bool FakeCoordinator::isRunning(const Begun &entry)
{
    return QuarvelCoreOperationsCoordinator::sharedCoordinator()->getOperationControllerForUser(
               entry.user, entry.type, entry.profile) == entry.controller;
}

QList<QVariantMap> FakeCoordinator::preCompletions() const
{
    std::lock_guard lock(mLock);
    return mPre;
}

QList<QVariantMap> FakeCoordinator::scheduleCompletions() const
{
    std::lock_guard lock(mLock);
    return mSchedule;
}

// ---------------------------------------------------------------------------------------------

LoopbackClient::LoopbackClient(const QString &user, const QString &profile, bool isClient)
    : mUser(user), mIsClient(isClient)
{
    ensureApplication();
    EXPECT_TRUE(mServer.listen(QHostAddress::LocalHost));
    mClient.connectToHost(QHostAddress::LocalHost, mServer.serverPort());
    EXPECT_TRUE(mServer.waitForNewConnection(5000));
    QTcpSocket *engineSide = mServer.nextPendingConnection();
    EXPECT_TRUE(mClient.waitForConnected(5000));
    mEngineSide = std::make_shared<TcpMessageSocket>(engineSide);
    UserDS::userDsObject()->addEntryForUser(user, profile, mEngineSide, isClient);
}

// The engine's table of connected applications outlives the test: the socket goes with it, as the
// engine's link drops a connection that closes.
LoopbackClient::~LoopbackClient()
{
    UserDS::userDsObject()->removeSocket(mEngineSide);
}

QList<QVariantMap> LoopbackClient::messages()
{
    mPending += mClient.readAll();
    mMessages << LinkFrame::takeWhole(mPending);
    return mMessages;
}

QList<int> LoopbackClient::progressTypes()
{
    QList<int> types;
    for (const QVariantMap &message : messages())
        if (message.value(QStringLiteral("type")) == QLatin1String("operationProgress"))
            types << message.value(QStringLiteral("progressType")).toInt();
    return types;
}

bool LoopbackClient::waitForProgressType(int type, int milliseconds)
{
    return spinUntil([&] { return progressTypes().contains(type); }, milliseconds);
}

bool LoopbackClient::roundTrip(int milliseconds)
{
    const QVariantMap marker{{QStringLiteral("type"), QStringLiteral("testRoundTrip")},
                             {QStringLiteral("marker"), ++mMarkers}};
    UserDS *registry = UserDS::userDsObject();
    if (mIsClient)
        registry->sendDataTagToProfileForUser(marker, 0, QString(), mUser);
    else
        registry->sendDataTagToProfile(marker, 0, QString());
    const bool back = spinUntil([&] { return messages().contains(marker); }, milliseconds);
    mMessages.removeAll(marker);
    return back;
}

// ---------------------------------------------------------------------------------------------

OperationWorld::OperationWorld(bool withService)
{
    ensureApplication();
    // The table is complete before the engine's parts look anything up in it.
    QVariantMap table = world.bundle.table();
    table.insert(QStringLiteral("ProfileHomeFolderPath"), root() + QStringLiteral("/homes/%@"));
    table.insert(QStringLiteral("AccountServerURL"), QStringLiteral("https://127.0.0.1:9"));
    if (withService && h.startService()) {
        h.createAccount(user, QStringLiteral("pw"));
        serviceStarted = true;
        table.insert(QStringLiteral("AccountServerURL"),
                     QStringLiteral("https://127.0.0.1:%1").arg(h.port()));
        table.insert(QStringLiteral("TrustedCACertificatesPath"), h.store() + QStringLiteral("/tls/ca.pem"));
    }
    EXPECT_TRUE(PropertyList::write(world.bundle.bundlePath() + QStringLiteral("/Localizable.plist"), table));
    reloadZPLocalizedStringTable();
    profile = QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
    QDir().mkpath(home());
    UserDS::userDsObject()->setUserType(AccountType::Plain, user);
    QuarvelCoreOperationsCoordinator::sharedCoordinator()->setScheduler(coordinator);
    // The world's profile is the one signed in with its account.
    ProfileAccountFiles::installProfileLookup([p = profile](const QString &) { return QStringList{p}; });
    PropertyList::write(
        world.bundle.pathForKey(QStringLiteral("MultiplePCStateFilePath")),
        QVariantMap{{user, QVariantMap{{QStringLiteral("MultipleMacFolderName"), computer}}}});
}

OperationWorld::~OperationWorld()
{
    // The operations end while the service is still up, so their log uploads finish against it.
    QuarvelCoreOperationsCoordinatorTestAccess::setOperationControllerFactory(
        *QuarvelCoreOperationsCoordinator::sharedCoordinator(), nullptr);
    EXPECT_TRUE(coordinator->letGo()) << "a begun operation is still held after the test";
    // A job's session log goes up on a thread of the engine's shared keeper, which outlives the
    // test: its run ends here, or it removes its upload tree while the world's folder goes and one
    // of the two removals finds the other's entries gone and leaves the folders above them.
    OnlineLogController::SharedOnlineLogController()->waitForUploads();
    QuarvelCoreOperationsCoordinator::sharedCoordinator()->setScheduler(nullptr);
    QuarvelCoreOperationsCoordinator::sharedCoordinator()->setDaemonController(nullptr);
    ProfileAccountFiles::installProfileLookup(nullptr);
}

QString OperationWorld::profilePath(const QString &key) const
{
    const QString path = ZPLoggerSupport::stringWithFormat(ZPLocalizedString(key), {home(), user});
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

QString OperationWorld::accountPath(const QString &key) const
{
    // A file the profile keeps of the account lies in the profile's own folder.
    const QString format = ZPLocalizedString(key);
    const QString path = format.count(QStringLiteral("%@")) >= 2 ? ProfileAccountFiles::path(key, profile, user)
                                                                 : ZPLoggerSupport::stringWithFormat(format, {user});
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

void OperationWorld::writeSignIn()
{
    const QVariantMap details{
        {QStringLiteral("isVorn"), true},
        {QStringLiteral("Username"), user},
        {QStringLiteral("Password"), QStringLiteral("pw")},
        {QStringLiteral("EPassword"), encryptedString(engineEncoded(QStringLiteral("pw")))},
        {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("serverIP"), QStringLiteral("127.0.0.1")}};
    ASSERT_TRUE(PropertyList::write(profilePath(QStringLiteral("LoginDetailsFilePath")), details));
    // An engine run by root takes every message of root's applications; run by an ordinary user it
    // takes those of a profile its record shows signed in with the account, as the service
    // accepted it. The record is the engine's own file (its user's, 0600).
    if (::geteuid() != 0) {
        const QString record = world.bundle.pathForKey(QStringLiteral("ProfileAccountsFilePath"));
        ASSERT_FALSE(record.isEmpty());
        ASSERT_TRUE(PropertyList::write(record, QVariantMap{{profile, QVariantMap{{QStringLiteral("account"), user},
                                                                                   {QStringLiteral("uid"), qlonglong(::getuid())},
                                                                                   {QStringLiteral("serviceAccepted"), true}}}}));
        ASSERT_TRUE(QFile::setPermissions(record, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
}

void OperationWorld::addToSignIn(const QVariantMap &keys) const
{
    const QString path = profilePath(QStringLiteral("LoginDetailsFilePath"));
    QVariantMap details = PropertyList::readDictionary(path);
    for (auto key = keys.cbegin(); key != keys.cend(); ++key) {
        if (key.value().isValid())
            details.insert(key.key(), key.value());
        else
            details.remove(key.key());
    }
    ASSERT_TRUE(PropertyList::write(path, details));
}

void OperationWorld::markStorageServiceSignIn() const
{
    ASSERT_NO_FATAL_FAILURE(addToSignIn({{QStringLiteral("QuarvelUsername"), user}}));
    ASSERT_TRUE(PropertyList::write(profilePath(QStringLiteral("VornUserDetails")),
                                    QVariantMap{{QStringLiteral("isVornUser"), QStringLiteral("1")}}));
}

QString OperationWorld::keepOwnKey(const QString &key)
{
    h.createAccountWithKey(user, QStringLiteral("pw"), key);
    const QString scrambled = encryptedString(engineEncoded(key));
    // The stored key (also the mark that the account's secrets go encoded) and the profile's mark
    // of it.
    const QString stored = ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath")) + QLatin1Char('/') +
                           user + QStringLiteral("/P2G8F6V6O4J0X6N3TRUX");
    EXPECT_TRUE(QDir().mkpath(QFileInfo(stored).path()));
    QFile file(stored);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(scrambled.toUtf8());
    file.close();
    QFile marker(profilePath(QStringLiteral("EncKeyPath")) + QStringLiteral("ENCL"));
    EXPECT_TRUE(QDir().mkpath(QFileInfo(marker.fileName()).path()));
    EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
    return scrambled;
}

QString OperationWorld::uploadedSessionRecords(const QString &computer) const
{
    return h.storedText(user, QStringLiteral("/backup_restore_logs_do_not_delete/") + computer,
                        QStringLiteral(".xml"));
}

void OperationWorld::writeLastSignIn()
{
    const QString lastSignIn = home() + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist");
    QDir().mkpath(QFileInfo(lastSignIn).path());
    ASSERT_TRUE(PropertyList::write(lastSignIn, QVariantMap{{QStringLiteral("Username"), user},
                                                            {QStringLiteral("vornsrvrport"), h.port()}}));
}

void OperationWorld::writeDeviceInfo(const QString &device) const
{
    const QString path = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
        StandardPath::expandTilde(ZPLocalizedString("DeviceInfoPath")), {user}));
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"device_id", device}, {"server_root", "/" + device}}));
}

void OperationWorld::writeBackupSet(const QStringList &paths)
{
    ASSERT_TRUE(PropertyList::write(profilePath(QStringLiteral("BackupsetPath")), paths));
}

void OperationWorld::writeSettings(const QVariantMap &userSettings)
{
    const QString path = ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("ApplicationUserDefault")), {home()});
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(PropertyList::write(path, QVariantMap{{user, userSettings}}));
}

QuarvelScheduleItem OperationWorld::dueDailyItem() const
{
    const QDateTime due = QDateTime::currentDateTime().addSecs(-5);
    QuarvelScheduleItem item;
    item.setScheduleTime(
        QDateTime(due.date(), QTime(due.time().hour(), due.time().minute(), due.time().second())));
    item.setFrequency(QuarvelScheduleItem::Daily);
    item.setQuarvelUserName(user);
    item.setUsername(user + QStringLiteral(": ") + profile);
    item.setProfileName(profile);
    return item;
}

void OperationWorld::writeEnginePreferences(const QVariantMap &preferences)
{
    ASSERT_TRUE(
        PropertyList::write(world.bundle.pathForKey(QStringLiteral("DeamonPreferencePath")), preferences));
}

QVariantMap OperationWorld::details(int type, int detailed, int startType,
                                    const QVariantMap &operationData) const
{
    return {{QStringLiteral("operationType"), type}, {QStringLiteral("operationDetailedType"), detailed},
            {QStringLiteral("actionType"), 0},       {QStringLiteral("operationStartType"), startType},
            {QStringLiteral("serverType"), 0},       {QStringLiteral("profileName"), profile},
            {QStringLiteral("userName"), user},      {QStringLiteral("operationData"), operationData}};
}

// ---------------------------------------------------------------------------------------------

void EventRecordingController::operationDidCompleteWithStatus(qint32 status, const QVariantMap &data)
{
    std::lock_guard lock(mLock);
    mStatusData = data;
    mEvents << QStringLiteral("done %1").arg(status);
}

QStringList EventRecordingController::events() const
{
    std::lock_guard lock(mLock);
    return mEvents;
}

QVariantMap EventRecordingController::statusData() const
{
    std::lock_guard lock(mLock);
    return mStatusData;
}

bool EventRecordingController::waitFor(const QString &event) const
{
    for (int i = 0; i < 500 && !events().contains(event); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return events().contains(event);
}

void EventRecordingController::add(const QString &event)
{
    std::lock_guard lock(mLock);
    mEvents << event;
}
