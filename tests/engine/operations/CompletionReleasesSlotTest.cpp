// How a backup or restore request ends when it cannot run: sign-in details that cannot run it fail
// the run at once with the reason in its completion, and whatever way a run ends, its slot is free
// before the application hears of the completion, so the next request it sends starts.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "engine/foundation/LocalMessageSocket.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/platform/PropertyList.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/IPCMessage.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// The application's connection as the registry writes to it: keeps the progress it is sent and
// notes, at the moment a completion is written, whether the slot still holds the operation.
class CompletionWatcher : public LocalMessageSocket {
public:
    CompletionWatcher(QString user, QString profile) : mUser(std::move(user)), mProfile(std::move(profile)) {}

    void writeData(const QByteArray &data, long) override
    {
        const QVariantMap message = QJsonDocument::fromJson(data.mid(8)).toVariant().toMap();
        if (message.value(QStringLiteral("type")) != QLatin1String("operationProgress"))
            return;
        const int type = message.value(QStringLiteral("progressType")).toInt();
        std::function<void()> onCompletion;
        {
            std::lock_guard lock(mLock);
            mProgress << message;
            if (type != 6)
                return;
            const int operation = message.value(QStringLiteral("operationType")).toInt();
            mHeldAtCompletion << QuarvelCoreOperationsCoordinator::sharedCoordinator()
                                     ->doesOperationExistForUser(mUser, operation, mProfile);
            onCompletion = mOnCompletion;
        }
        if (onCompletion)
            onCompletion();
    }
    quint16 localPort() const override { return 0; }

    QList<QVariantMap> progress(int type) const
    {
        std::lock_guard lock(mLock);
        QList<QVariantMap> found;
        for (const QVariantMap &message : mProgress)
            if (message.value(QStringLiteral("progressType")).toInt() == type)
                found << message;
        return found;
    }
    QList<bool> heldAtCompletion() const
    {
        std::lock_guard lock(mLock);
        return mHeldAtCompletion;
    }
    void setOnCompletion(std::function<void()> work)
    {
        std::lock_guard lock(mLock);
        mOnCompletion = std::move(work);
    }

private:
    const QString mUser;
    const QString mProfile;
    mutable std::mutex mLock;
    QList<QVariantMap> mProgress;
    QList<bool> mHeldAtCompletion;
    std::function<void()> mOnCompletion;
};

struct CompletionReleasesSlot : testing::Test {
    OperationWorld w;
    ZazivurAvevezController controller;
    std::shared_ptr<CompletionWatcher> app;

    void SetUp() override
    {
        installCoreOperations(controller);
        watch();
    }
    // The watcher stands for the application in the engine's table of connections, which outlives
    // the test: left there, a later test's operation of the same profile wrote its messages into it
    // and ran the completion work of this one, on a fixture long gone.
    void TearDown() override
    {
        for (const std::shared_ptr<CompletionWatcher> &watcher : std::as_const(watchers)) {
            watcher->setOnCompletion(nullptr);
            UserDS::userDsObject()->removeSocket(watcher);
        }
    }
    // A new watcher for the profile now in `w`, in `app`.
    void watch()
    {
        app = std::make_shared<CompletionWatcher>(w.user, w.profile);
        UserDS::userDsObject()->addEntryForUser(w.user, w.profile, app, true);
        watchers << app;
    }
    QList<std::shared_ptr<CompletionWatcher>> watchers;

    void request(const QVariantMap &details)
    {
        controller.didReceiveIPCMessage({QStringLiteral("clientCoreOperation"), details, nullptr});
    }

    QString errorStringOf(const QVariantMap &completion) const
    {
        return completion.value(QStringLiteral("operationData"))
            .toMap()
            .value(QStringLiteral("statsData"))
            .toMap()
            .value(QStringLiteral("errorString"))
            .toString();
    }
};

} // namespace

TEST_F(CompletionReleasesSlot, SignInDetailsThatCannotRunAnOperationFailItAtOnceWithTheReason)
{
    struct Case {
        const char *name;
        // Bytes of the sign-in details file; null: no file at all.
        const char *file;
        QVariantMap details;
        const char *reason;
    };
    const QVariantMap complete{{QStringLiteral("isVorn"), true},
                               {QStringLiteral("Username"), w.user},
                               {QStringLiteral("Password"), QStringLiteral("pw")},
                               {QStringLiteral("EPassword"), QStringLiteral("c2VjcmV0")}};
    QVariantMap noUser = complete;
    noUser.remove(QStringLiteral("Username"));
    QVariantMap noPassword = complete;
    noPassword.remove(QStringLiteral("EPassword"));
    const QList<Case> cases{
        {"missing", nullptr, {}, "are missing or cannot be read"},
        {"garbage", "\x01not a property list\xff", {}, "are missing or cannot be read"},
        {"no Username", "", noUser, "name no user"},
        {"no password", "", noPassword, "hold no password"},
    };
    const QString path = w.profilePath(QStringLiteral("LoginDetailsFilePath"));
    int runs = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.file && *c.file) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.file);
        } else if (c.file) {
            ASSERT_TRUE(PropertyList::write(path, c.details));
        }
        // A backup and a restore, one after the other: the first one's slot must be free again.
        for (const int type : {0, 2}) {
            request(w.details(type, type));
            ++runs;
            ASSERT_TRUE(spinUntil([&] { return app->progress(6).size() == runs; }, 10000));
            const QVariantMap completion = app->progress(6).last();
            EXPECT_EQ(completion.value(QStringLiteral("operationType")).toInt(), type);
            EXPECT_EQ(completion.value(QStringLiteral("operationData"))
                          .toMap()
                          .value(QStringLiteral("completionStatus"))
                          .toInt(),
                      1);
            EXPECT_TRUE(errorStringOf(completion).contains(QString::fromLatin1(c.reason)))
                << qPrintable(errorStringOf(completion));
        }
    }
    EXPECT_EQ(app->progress(0).size(), runs) << "each run was begun";
    EXPECT_EQ(app->heldAtCompletion(), QList<bool>(runs, false));
}

TEST_F(CompletionReleasesSlot, ARestoreSentTheMomentTheLastOneCompletesStarts)
{
    // A restore the manager ends on its own thread: the profile's user may not write the location.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the sign-in details to the user nobody";
    w.profile = QStringLiteral("nobody");
    QDir().mkpath(w.home());
    w.writeSignIn();
    const passwd *nobody = getpwnam("nobody");
    ASSERT_TRUE(nobody);
    // Sign-in details are read only when the profile's user owns them.
    ASSERT_EQ(chown(QFile::encodeName(w.profilePath(QStringLiteral("LoginDetailsFilePath"))).constData(),
                    nobody->pw_uid, nobody->pw_gid),
              0);
    watch();
    const QVariantMap restore =
        w.details(2, 2, 0, {{QStringLiteral("restoreLocation"), w.root() + QStringLiteral("/restored")}});
    app->setOnCompletion([this, restore] {
        if (app->progress(6).size() == 1)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this, restore] { request(restore); }, Qt::QueuedConnection);
    });

    request(restore);
    ASSERT_TRUE(spinUntil([&] { return app->progress(6).size() == 2; }, 60000));
    EXPECT_EQ(app->progress(0).size(), 2);
    EXPECT_EQ(app->heldAtCompletion(), QList<bool>({false, false}));
    EXPECT_TRUE(spinUntil([&] {
        return !QuarvelCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(w.user, 2,
                                                                                                 w.profile);
    }));
}
