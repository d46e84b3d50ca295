#pragma once

#include "tests/engine/operations/QuarvelCoreOperationsCoordinatorTestAccess.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/EventWait.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"

#include "engine/operations/CoordinatedOperationController.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace coordinatortest {

// Runs the main thread's events until the condition holds or the time is up.
inline bool pumpUntil(const std::function<bool()> &condition, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        zptest::serveEvents();
        QThread::msleep(2);
    }
    return true;
}

inline bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// An operation controller as the coordinator sees one: it keeps the operation data the details
// give, records every request, and completes when told, the way a real controller hands back.
class FakeController : public CoordinatedOperationController {
public:
    explicit FakeController(qint32 type) : operationType(type) {}
    ~FakeController() override
    {
        if (destroyedOnMain)
            *destroyedOnMain = onMainThread() ? 1 : 0;
    }

    void beginOperationWithDetails(const CoreOperationRequest &request) override
    {
        const QVariantMap details = request.toMap();
        std::lock_guard lock(mutex);
        begun = details;
        begunOnMain = onMainThread();
        data->setOperationType(details.value("operationType").toInt());
        data->setOperationDetailedType(details.value("operationDetailedType").toInt());
        data->setOperationStartType(details.value("operationStartType").toInt());
        data->setServerType(details.value("serverType").toInt());
        detailedType = details.value("operationDetailedType").toInt();
        profile = details.value("profileName").toString();
        user->setUserName(details.value("userName").toString());
    }
    void cancelOperationWithDetails(const CoreOperationRequest &request) override
    {
        std::lock_guard lock(mutex);
        cancels.append(request.toMap());
    }
    void pauseResumeOperationWithPauseState(bool pause, const CoreOperationRequest &) override
    {
        std::lock_guard lock(mutex);
        pauses.append(pause);
    }
    void bandwidthThrottleChanged() override { ++bandwidthChanges; }
    void resendLastProgress() override { ++progressResends; }
    std::shared_ptr<QuarvelOperationDataModel> opModelData() const override { return data; }
    qint32 OperationDetailedType() const override { return detailedType; }
    QString profileName() const override
    {
        std::lock_guard lock(mutex);
        return profile;
    }
    std::shared_ptr<QuarvelUserData> userObject() const override { return user; }
    QString operationErrorDescription() const override
    {
        std::lock_guard lock(mutex);
        return errorText;
    }

    // The hand-back of a finished operation, as the controller does it.
    void complete()
    {
        QuarvelCoreOperationsCoordinator::sharedCoordinator()->operationCompletedWithOperationType(
            operationType, user->userName(), profileName());
    }
    QList<QVariantMap> cancelRequests() const
    {
        std::lock_guard lock(mutex);
        return cancels;
    }
    QList<bool> pauseRequests() const
    {
        std::lock_guard lock(mutex);
        return pauses;
    }
    bool wasBegun() const
    {
        std::lock_guard lock(mutex);
        return !begun.isEmpty();
    }

    const qint32 operationType;
    mutable std::mutex mutex;
    QVariantMap begun;
    bool begunOnMain = false;
    QList<QVariantMap> cancels;
    QList<bool> pauses;
    std::atomic<int> bandwidthChanges{0};
    std::atomic<bool> handedBack{false};
    std::atomic<int> progressResends{0};
    qint32 detailedType = 0;
    QString profile;
    QString errorText;
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();
    std::shared_ptr<QuarvelUserData> user = std::make_shared<QuarvelUserData>();
    // Set to 1 (main thread) or 0 when the controller goes.
    std::shared_ptr<std::atomic<int>> destroyedOnMain;
};

// Every controller the coordinator made, in order.
class ControllerLog {
public:
    std::shared_ptr<FakeController> make(qint32 type)
    {
        auto controller = std::make_shared<FakeController>(type);
        controller->destroyedOnMain = std::make_shared<std::atomic<int>>(-1);
        std::lock_guard lock(mutex);
        made.append(controller);
        everMade.push_back(controller);
        return controller;
    }
    // Every controller made is gone, the ones the test forgot included.
    bool allGone() const
    {
        std::lock_guard lock(mutex);
        for (const std::weak_ptr<FakeController> &controller : everMade)
            if (!controller.expired())
                return false;
        return true;
    }
    QList<std::shared_ptr<FakeController>> all() const
    {
        std::lock_guard lock(mutex);
        return made;
    }
    int count() const
    {
        std::lock_guard lock(mutex);
        return int(made.size());
    }
    std::shared_ptr<FakeController> at(int index) const
    {
        std::lock_guard lock(mutex);
        return index < made.size() ? made.at(index) : nullptr;
    }
    // Made controllers keep no reference here once the test lets them go.
    void forget()
    {
        std::lock_guard lock(mutex);
        made.clear();
    }

private:
    mutable std::mutex mutex;
    QList<std::shared_ptr<FakeController>> made;
    std::vector<std::weak_ptr<FakeController>> everMade;
};

inline QVariantMap request(const QString &user, int type, int detailedType, int startType = 0,
                           const QString &profile = QStringLiteral("alice"))
{
    return {{"userName", user},
            {"profileName", profile},
            {"operationType", type},
            {"operationDetailedType", detailedType},
            {"operationStartType", startType},
            {"actionType", 0},
            {"serverType", 0},
            {"operationData", QVariantMap()}};
}

// A private engine bundle where profiles have homes under the test's folder, and the coordinator
// making fake controllers with short waits.
class CoordinatorTest : public ::testing::Test {
protected:
    CoordinatorTest()
        : bundle(MainBundle::Application::Engine,
                 QVariantMap{{"ProfileHomeFolderPath", homes.path() + "/%@"}})
    {
        bundle.pathForKey("InteractiveTraceFilePath");
        bundle.pathForKey("DaemonTraceFilePath");
        QuarvelCoreOperationsCoordinatorTestAccess::setWaitStep(*coordinator(),
                                                                std::chrono::milliseconds(40));
        QuarvelCoreOperationsCoordinatorTestAccess::setOperationControllerFactory(
            *coordinator(), [this](qint32 type) { return log.make(type); });
    }
    // The coordinator outlives the test: it must not keep a factory that makes controllers into
    // this test's log, nor its short waits, for the next test in the process.
    ~CoordinatorTest() override
    {
        // Operations a test began and left running would refuse the next test's for the account.
        for (const auto &made : log.all()) {
            const QString user = made->userObject()->userName();
            const QString profile = made->profileName();
            if (made->wasBegun() &&
                coordinator()->getOperationControllerForUser(user, made->operationType, profile) == made)
                coordinator()->removeOperationControllerForUser(
                    user, QuarvelCoreOperationsCoordinator::getOpStringForOpType(made->operationType), profile);
        }
        // The coordinator lets them go through this thread's queue and then on threads of their
        // own; one still going when the process ends would run its destructor among the statics
        // being torn down.
        log.forget();
        EXPECT_TRUE(pumpUntil([this] { return log.allGone(); })) << "a controller outlived its test";
        QuarvelCoreOperationsCoordinatorTestAccess::setOperationControllerFactory(*coordinator(), nullptr);
        QuarvelCoreOperationsCoordinatorTestAccess::setWaitStep(*coordinator(),
                                                                std::chrono::milliseconds(1000));
    }

    static QuarvelCoreOperationsCoordinator *coordinator()
    {
        return QuarvelCoreOperationsCoordinator::sharedCoordinator();
    }
    QString homeOf(const QString &profile) const { return homes.path() + "/" + profile; }
    QString interactiveTrace() const
    {
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("--"), true);
        QFile file(bundle.pathForKey("InteractiveTraceFilePath"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString daemonTrace() const
    {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("--"), true);
        QFile file(bundle.pathForKey("DaemonTraceFilePath"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // One application for the whole process, as the other fixtures here share: a second one made
    // and destroyed by this fixture would leave the later tests with none.
    bool applicationMade = (LoopbackService::ensureApplication(), true);
    QTemporaryDir homes;
    TestBundle bundle;
    ControllerLog log;
};

} // namespace coordinatortest
