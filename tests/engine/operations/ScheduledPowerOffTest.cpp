// The power-off after a scheduled backup, from the job itself: a user sets "PowerAfterScheduledJob "
// in her own settings and has a daily item due now; the engine's scheduler runs the backup against
// the stand-in service, and at its end the engine asks polkit (a stand-in on a bus of the test's
// own, beside a stand-in logind) for what her session may do, and asks logind to power off only
// when it may. Run as root with the suite's test accounts.
#include "tests/engine/operations/OperationsTestSupport.h"
#include "tests/support/LinkTestClient.h"
#include "tests/support/StandInLoginSystem.h"
#include "tests/support/TestUsers.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PropertyList.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/scheduler/QuarvelSchedulerController.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "tests/support/QuarvelSchedulerControllerTestAccess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Session = StandInLogind::Session;

enum class Owner { Her, Root };
enum class Others { None, AnotherUsersSession, OnlyAnotherUsersSession };

struct Case {
    const char *name;
    Owner owner;
    Others others;
    // "session action" of each polkit check (her session is "c2").
    QStringList asked;
    bool poweredOff;
};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files below the folder that hold the text.
QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).size() < 4 * 1024 * 1024 && contentOf(path).contains(text))
            found << path;
    }
    return found;
}

const QByteArray kRefused = "The computer was not powered off after the scheduled job: ";

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class ScheduledPowerOff : public testing::TestWithParam<Case> {
protected:
    std::optional<TestUser> her;
    std::optional<TestUser> other;
    QString why;
    bool haveAccounts = TestUsers::both(&her, &other, &why);
    OperationWorld w{haveAccounts};
    StandInLoginSystem login{true};
    LinkTestClient link;

    void SetUp() override
    {
        if (!haveAccounts)
            GTEST_SKIP() << qPrintable(why);
        if (!login.skip.isEmpty())
            GTEST_SKIP() << qPrintable(login.skip);
        ASSERT_TRUE(w.serviceStarted);
        if (GetParam().owner == Owner::Her) {
            w.profile = her->name;
            ASSERT_TRUE(TestUsers::makeOwnedFolder(*her, w.home()));
            TestUsers::allowTraversal(w.home());
            ProfileAccountFiles::installProfileLookup(
                [p = w.profile](const QString &) { return QStringList{p}; });
        }
        w.writeSignIn();
        ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
        w.writeSettings({{QStringLiteral("PowerAfterScheduledJob "), true}});
        const QString documents = w.home() + QStringLiteral("/Documents");
        QDir().mkpath(documents);
        QFile file(documents + QStringLiteral("/a.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("her words\n").repeated(40));
        file.close();
        w.writeBackupSet({documents});
        SchedulerSettings settings;
        settings.tickInterval = std::chrono::milliseconds(100);
        QuarvelSchedulerControllerTestAccess::setDefaultSettings(settings);
    }
    void TearDown() override { QuarvelSchedulerControllerTestAccess::setDefaultSettings({}); }

    // A daily item due now in the profile's own list, signed in with the world's account.
    void writeDueItem()
    {
        const QuarvelScheduleItem item = w.dueDailyItem();
        const QuarvelScheduleFile list(QuarvelScheduleFile::pathForProfile(w.profile),
                                       QuarvelScheduleItem::Form::Monitor);
        QDir().mkpath(QFileInfo(list.path()).absolutePath());
        const QString signedIn = QuarvelSchedulerController::userFilePath(
            QStringLiteral("LastUserLoginDetailsFilePath"), w.profile);
        QVariantMap details = PropertyList::readDictionary(signedIn);
        details.insert(QStringLiteral("QuarvelUsername"), w.user);
        ASSERT_TRUE(PropertyList::write(signedIn, details));
        ASSERT_TRUE(list.write({item}));
    }
};

} // namespace

TEST_P(ScheduledPowerOff, HerJobsEndPowersOffOnlyWhereHerSessionMay)
{
    const Case &c = GetParam();
    QList<Session> sessions;
    if (c.others != Others::OnlyAnotherUsersSession)
        sessions << Session{QStringLiteral("c2"), her->uid, her->name, QStringLiteral("seat0"), true};
    if (c.others != Others::None)
        sessions << Session{QStringLiteral("7"), other->uid, other->name, QString(), true};
    login.logind.setSessions(sessions);
    ASSERT_NO_FATAL_FAILURE(writeDueItem());
    if (c.owner == Owner::Her) {
        ASSERT_TRUE(QuarvelOperationFileAccess::giveTreeToOwner(w.home(), {her->uid, her->gid}));
    }

    ZazivurAvevezController controller;
    controller.setPartsInstaller(installEngineParts);
    controller.awakeFromNib();
    // The suite's accounts have no login shell, so the machine's list of users leaves them out.
    QuarvelSchedulerControllerTestAccess::setProfiles(*controller.schedulerController(), {w.profile});
    ASSERT_NE(controller.listeningPort(), 0);
    ASSERT_TRUE(link.connectToEngine(controller.listeningPort()));
    link.send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});

    // The job ran and its end was decided: logind was asked, or her session log was told why not.
    const QString trace = w.world.bundle.pathForKey(QStringLiteral("ScheduleTraceFilePath"));
    ASSERT_TRUE(spinUntil(
        [&] {
            return !login.logind.powerCalls().isEmpty() ||
                   contentOf(trace).contains("The power-off was refused: ");
        },
        28000))
        << contentOf(trace).right(2000).constData();
    EXPECT_TRUE(
        spinUntil([&] { return !controller.schedulerController()->isAnyScheduleOperationInProgress(); }));
    controller.schedulerController()->waitForPowerWork();

    EXPECT_EQ(login.polkit.checkLines(), c.asked);
    const QList<StandInLogind::Call> power = login.logind.powerCalls();
    if (c.poweredOff) {
        ASSERT_EQ(power.size(), 1);
        EXPECT_EQ(power.first().method, QStringLiteral("PowerOff"));
        EXPECT_EQ(power.first().arguments, QVariantList{false});
        EXPECT_EQ(power.first().callerUid, uint(::geteuid())) << "the engine's own call, which logind takes";
        EXPECT_TRUE(filesHolding(w.home(), kRefused).isEmpty());
    } else {
        EXPECT_TRUE(power.isEmpty()) << "logind was asked to power the machine off";
        const QStringList told = filesHolding(w.home(), kRefused);
        ASSERT_EQ(told.size(), 1) << "her session log says why";
        EXPECT_EQ(QFileInfo(told.first()).ownerId(), her->uid) << "her log stays hers";
    }
}

INSTANTIATE_TEST_SUITE_P(
    ByWhoIsOnTheMachine, ScheduledPowerOff,
    testing::Values(Case{"AloneAtHerActiveSession",
                         Owner::Her,
                         Others::None,
                         {"c2 org.freedesktop.login1.power-off"},
                         true},
                    Case{"AnotherUsersSessionOpen",
                         Owner::Her,
                         Others::AnotherUsersSession,
                         {"c2 org.freedesktop.login1.power-off-multiple-sessions"},
                         false},
                    Case{"NoSessionOfHers", Owner::Her, Others::OnlyAnotherUsersSession, {}, false},
                    Case{"RootsOwnJob", Owner::Root, Others::AnotherUsersSession, {}, true}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
