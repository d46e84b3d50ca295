#pragma once

#include "tests/engine/runner/RunnerTestSupport.h"
#include "tests/standins/StandinHarness.h"

#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/operations/QuarvelCoreOperationMainController.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/operations/ScheduleOperationFollowUp.h"
#include "engine/operations/DaemonOperationServices.h"
#include "engine/foundation/TcpMessageSocket.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

// Every test of this folder runs inside an application, as the engine does.
void ensureApplication();
// Turns the main thread's event loop until `done` or the time is up.
bool spinUntil(const std::function<bool()> &done, int milliseconds = 30000);

class LinkTestClient;
// Sends one "clientCoreOperation" over the link, waits for its completion message and for the
// coordinator to let the operation of the (user, profile) slot go; the completion's "operationData".
QVariantMap runOperationOverLink(LinkTestClient &link, const QVariantMap &request, const QString &user,
                                 qint32 slot, const QString &profile);

// The engine controller's services, recorded.
class FakeDaemon : public DaemonOperationServices {
public:
    QDateTime getCurrentConsideredScheduleTime() override { return scheduleTime; }
    void stopAllOperationOnMachineAdoptforUser(const QString &user, const QString &deviceID) override;
    void stopAllOperationOnMachineDetailsForUserWithMupltipleProfile(const QString &user) override;
    void notifyDaemonWithOpCode(const QString &code, const QStringList &set, const QString &user,
                                const QString &profile) override;
    void uploadLocalBackupQuotaForUser(const QString &user, const QString &profile) override;
    QStringList calls() const;

    QDateTime scheduleTime;

private:
    mutable std::mutex mLock;
    QStringList mCalls;
};

// The engine's coordinator with the engine controller's services and the scheduler's follow-up
// recorded: it runs a given controller as it runs every controller, and counts the hand-backs.
class FakeCoordinator : public ScheduleOperationFollowUp {
public:
    FakeCoordinator();

    // Starts the controller through the coordinator with the details.
    void begin(const std::shared_ptr<QuarvelCoreOperationMainController> &controller,
               const QVariantMap &details);
    // Begun controllers the coordinator has let go again.
    int completions() const;
    QList<QVariantMap> preCompletions() const;
    // Waits until only the coordinator holds its ended controllers, then lets them go on this
    // thread, and until the controllers the coordinator made itself for routed requests are gone;
    // false when some other holder kept one past the wait.
    bool letGo();
    // How long letGo waits for ended operations to be let go by their other holders.
    int letGoWaitMs = 60000;
    QList<QVariantMap> scheduleCompletions() const;

    void resetSchedulerFlagOnScheduleOperationCompletion() override {}
    void resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap &details) override;
    void scheduleOperationCompletedWithDetails(const QVariantMap &details) override;
    bool shouldPreventSystemSleepForOngoingScheduleOperation() override { return false; }
    void wakeSystemForUpcomingScheduleOperation() override {}
    void resetScheduledSleep() override {}

    std::shared_ptr<FakeDaemon> daemon = std::make_shared<FakeDaemon>();

private:
    struct Begun {
        std::shared_ptr<QuarvelCoreOperationMainController> controller;
        QString user;
        qint32 type;
        QString profile;
    };
    // Still in its slot in the engine's coordinator.
    static bool isRunning(const Begun &entry);
    // The controllers the coordinator's own factory made while the world stood, held weakly: the
    // coordinator lets them go through the main thread's queue and their completions through a
    // thread of their own, so they outlive the test unless the world waits for them.
    struct Made {
        std::mutex lock;
        QList<std::weak_ptr<CoordinatedOperationController>> controllers;
        // Made and not yet destroyed to the end.
        int alive = 0;
    };
    std::shared_ptr<Made> mMade = std::make_shared<Made>();
    mutable std::mutex mLock;
    QList<Begun> mBegun;
    QList<QVariantMap> mPre;
    QList<QVariantMap> mSchedule;
};

// A windowed application on the loopback link: its engine-side socket is bound to the profile's
// account in the registry, and it collects the frames that arrive.
class LoopbackClient {
public:
    LoopbackClient(const QString &user, const QString &profile, bool isClient = true);
    ~LoopbackClient();
    // The messages read so far (decoded frames).
    QList<QVariantMap> messages();
    QList<int> progressTypes();
    bool waitForProgressType(int type, int milliseconds = 60000);
    // Sends a marker to this connection the way the engine sends its messages (by account, or to
    // the monitors) and waits for it: anything the engine sent before has arrived by then. The
    // marker itself is not kept among the messages.
    bool roundTrip(int milliseconds = 60000);

private:
    QString mUser;
    bool mIsClient = true;
    int mMarkers = 0;
    QTcpServer mServer;
    QTcpSocket mClient;
    QByteArray mPending;
    QList<QVariantMap> mMessages;
    std::shared_ptr<TcpMessageSocket> mEngineSide;
};

// The files a signed-in account leaves on a profile, and the service account behind them.
struct OperationWorld {
    // With the service, the account is made there and the account server is the service; without
    // it the account server is a closed loopback port.
    explicit OperationWorld(bool withService = false);
    ~OperationWorld();

    RunnerBundle world;
    StandinHarness h;
    QString profile; // the user running the tests: restores check what that user may write
    QString user = QStringLiteral("carol");
    QString computer = QStringLiteral("Mac");
    std::shared_ptr<FakeCoordinator> coordinator = std::make_shared<FakeCoordinator>();

    QString home() const { return world.homeOfProfile(profile); }
    QString root() const { return world.bundle.root(); }
    // "%@" formats of the table filled with the home folder and the account.
    QString profilePath(const QString &key) const;
    QString accountPath(const QString &key) const;
    bool serviceStarted = false;
    void writeSignIn();
    // The profile's sign-in details with `keys` added; a key given no value is removed.
    void addToSignIn(const QVariantMap &keys) const;
    // A storage-service sign-in as the application leaves it: the name it signed in with and the
    // profile's storage-service details of that name.
    void markStorageServiceSignIn() const;
    // The account made again to keep its own key, which the service then checks on each of its
    // sessions, with its stored key and the profile's mark of it; answers the key as the sign-in
    // keeps it ("encpvtkey": encoded, then scrambled).
    QString keepOwnKey(const QString &key);
    // The session records the account's log folder of the computer holds (of every computer with
    // none named).
    QString uploadedSessionRecords(const QString &computer) const;
    // The last sign-in of the profile: the account, with the stand-in service's storage port.
    void writeLastSignIn();
    // The device the account's sign-in chose for this computer ("DeviceInfoPath"); an empty id for none.
    void writeDeviceInfo(const QString &device) const;
    void writeBackupSet(const QStringList &paths);
    void writeSettings(const QVariantMap &userSettings);
    // A daily item of the account on the profile, due five seconds ago (whole seconds, as the
    // editors write times).
    QuarvelScheduleItem dueDailyItem() const;
    void writeEnginePreferences(const QVariantMap &preferences);
    QVariantMap details(int type, int detailed, int startType = 0,
                        const QVariantMap &operationData = {}) const;
};

// The operation controller as a manager sees it: records its start ("start"), the end of its lists
// ("lists") and its completion ("done <status>", with the status data), in order.
class EventRecordingController : public QuarvelCoreOperationManagerProtocols {
public:
    void operationDidStart() override { add(QStringLiteral("start")); }
    void operationDidReceiveSuccessFileData(const QVariantMap &) override {}
    void operationDidReceiveErrorFileData(const QuarvelOperationErrorDataModel &) override {}
    void operationDidStartRetry(const QString &) override {}
    void operationDidCompleteEngineFileGeneration() override { add(QStringLiteral("lists")); }
    void operationDidCompleteWithStatus(qint32 status, const QVariantMap &data) override;

    QStringList events() const;
    QVariantMap statusData() const;
    // Waits a few seconds for the event: the engine pool reports the end of a stopped run from its
    // own queue.
    bool waitFor(const QString &event) const;

private:
    void add(const QString &event);
    mutable std::mutex mLock;
    QStringList mEvents;
    QVariantMap mStatusData;
};
