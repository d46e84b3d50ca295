// The power-off and the sleep after a user's scheduled job are decided for her session: the engine
// asks polkit, on a bus of the test's own, for the action logind itself would check for a request
// from her session, and asks logind (as root) only for what polkit allowed her. The stand-in
// polkit answers by the table of a machine where an ordinary user may do it from her active local
// session alone.
#include "tests/engine/scheduler/SchedulerFixture.h"

#include "engine/scheduler/SchedulePower.h"
#include "tests/support/StandInLoginSystem.h"
#include "tests/support/TestUsers.h"

#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using Session = StandInLogind::Session;

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kPowerOff = QStringLiteral("org.freedesktop.login1.power-off");
const QString kSuspend = QStringLiteral("org.freedesktop.login1.suspend");

// The scheduler's world and the suite's two accounts: she whose job ended, and another user.
struct PowerForHerSession : testing::Test {
    SchedulerWorld w;
    QString why;
    std::optional<TestUser> her;
    std::optional<TestUser> other;
    bool haveUsers = TestUsers::both(&her, &other, &why);
};

} // namespace

// Her job ended with "shouldShutDown": what polkit is asked, for which of her sessions, and whether
// logind is asked to power off, by who else is on the machine.
TEST_F(PowerForHerSession, ThePolicyIsAskedTheActionLogindWouldCheckForHerSession)
{
    if (!haveUsers)
        GTEST_SKIP() << qPrintable(why);
    const QString home = w.bundle.root() + QStringLiteral("/homes/") + her->name;
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*her, home));
    const QString sessionLog = home + QStringLiteral("/job.log");

    const Session mine{QStringLiteral("c2"), her->uid, her->name, QStringLiteral("seat0"), true};
    Session mineAway = mine;
    mineAway.active = false;
    const Session hisRemote{QStringLiteral("7"), other->uid, other->name, QString(), true};
    const Session hisAtTheScreen{QStringLiteral("8"), other->uid, other->name, QStringLiteral("seat0"), true};
    Session greeter{QStringLiteral("c1"), 115, QStringLiteral("Debian-gdm"), QStringLiteral("seat0"), false};
    greeter.sessionClass = QStringLiteral("greeter");
    const Session mySsh{QStringLiteral("9"), her->uid, her->name, QString(), true};
    const auto lock = [](uint uid, const char *what) {
        return LoginInhibitorRow{QLatin1String(what),
                                 QStringLiteral("player"),
                                 QStringLiteral("film"),
                                 QStringLiteral("block"),
                                 uid,
                                 4242};
    };
    struct Case {
        const char *name;
        QList<Session> sessions;
        QList<LoginInhibitorRow> inhibitors;
        QStringList asked; // "session action" of each polkit check
        bool poweredOff;
    };
    const QList<Case> cases{
        {"alone at her active session", {greeter, mySsh, mine}, {}, {"c2 " + kPowerOff}, true},
        {"another user's session open",
         {mine, hisRemote},
         {},
         {"c2 " + kPowerOff + "-multiple-sessions"},
         false},
        {"her session left for another user's",
         {mineAway, hisAtTheScreen},
         {},
         {"c2 " + kPowerOff + "-multiple-sessions"},
         false},
        {"another user's inhibitor blocks",
         {mine},
         {lock(other->uid, "sleep:shutdown")},
         {"c2 " + kPowerOff + "-ignore-inhibit"},
         false},
        {"her own inhibitor and another's for sleep only",
         {mine},
         {lock(her->uid, "shutdown"), lock(other->uid, "sleep"),
          LoginInhibitorRow{"shutdown", "x", "y", "delay", 0, 1}},
         {"c2 " + kPowerOff},
         true},
        {"only a remote session of hers", {mySsh}, {}, {"9 " + kPowerOff}, false},
        {"no session of hers", {hisRemote}, {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandInLoginSystem login;
        if (!login.skip.isEmpty())
            GTEST_SKIP() << qPrintable(login.skip);
        login.logind.setSessions(c.sessions);
        login.logind.setInhibitors(c.inhibitors);
        ASSERT_TRUE(TestUsers::writeOwnedFile(*her, sessionLog, "Scheduled Backup\n"));

        QuarvelSchedulerController scheduler(w.services, {}, login.power());
        scheduler.scheduleOperationCompletedWithDetails(
            {{"shouldShutDown", true}, {"profileName", her->name}, {"sessionLogPath", sessionLog}});
        scheduler.waitForPowerWork();

        EXPECT_EQ(login.polkit.checkLines(), c.asked);
        for (const StandInPolkit::Check &check : login.polkit.checks()) {
            EXPECT_EQ(check.subjectKind, "unix-session");
            EXPECT_EQ(check.flags, 0u) << "never with a password prompt";
        }
        const QList<StandInLogind::Call> power = login.logind.powerCalls();
        if (c.poweredOff) {
            ASSERT_EQ(power.size(), 1);
            EXPECT_EQ(power.first().method, "PowerOff");
            EXPECT_EQ(power.first().arguments, QVariantList{false}) << "never an interactive request";
        } else {
            EXPECT_TRUE(power.isEmpty()) << "logind was asked to power off";
        }
        const QByteArray told = contentOf(sessionLog);
        EXPECT_EQ(told.contains("The computer was not powered off after the scheduled job: "), !c.poweredOff)
            << told.constData();
        if (!c.poweredOff && !c.asked.isEmpty()) {
            EXPECT_TRUE(told.contains(c.asked.last().section(' ', 1).toUtf8()))
                << "the refusal names the action";
        }
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(sessionLog).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, her->uid) << "her log stays hers";
    }
}

// Root's own job, a profile the machine has no account for, and the sleep: root is let through
// without asking, the unknown profile asks nothing, and the sleep is decided like the power-off
// (suspending beside another user's session is the policy's "-multiple-sessions" action).
TEST_F(PowerForHerSession, RootIsLetThroughAndTheSleepIsDecidedTheSameWay)
{
    StandInLoginSystem login;
    if (!login.skip.isEmpty())
        GTEST_SKIP() << qPrintable(login.skip);
    login.logind.setSessions(
        {{QStringLiteral("3"), 1000, QStringLiteral("someone"), QStringLiteral("seat0"), true}});
    QuarvelSchedulerController scheduler(w.services, {}, login.power());
    scheduler.scheduleOperationCompletedWithDetails({{"shouldShutDown", true}, {"profileName", "root"}});
    scheduler.scheduleOperationCompletedWithDetails(
        {{"shouldShutDown", true}, {"profileName", "nobody-here"}});
    scheduler.waitForPowerWork();
    ASSERT_EQ(login.logind.powerCalls().size(), 1);
    EXPECT_EQ(login.logind.powerCalls().first().callerUid, uint(::geteuid()));
    EXPECT_TRUE(login.polkit.checks().isEmpty());

    if (!haveUsers)
        GTEST_SKIP() << qPrintable(why);
    const Result<ChildUser> asHer = ChildUser::forName(her->name);
    ASSERT_TRUE(asHer);
    const auto power = login.power();
    QString error;
    login.logind.setSessions({{QStringLiteral("c2"), her->uid, her->name, QStringLiteral("seat0"), true}});
    EXPECT_EQ(power->sleepAfter(0, asHer.value(), &error), SchedulePower::SleepResult::Success)
        << qPrintable(error);
    login.logind.setSessions({{QStringLiteral("c2"), her->uid, her->name, QStringLiteral("seat0"), true},
                              {QStringLiteral("7"), other->uid, other->name, QString(), true}});
    EXPECT_EQ(power->sleepAfter(0, asHer.value(), &error), SchedulePower::SleepResult::Error);
    EXPECT_TRUE(error.contains(kSuspend + "-multiple-sessions")) << qPrintable(error);
    EXPECT_EQ(login.polkit.checkLines(),
              QStringList({"c2 " + kSuspend, "c2 " + kSuspend + "-multiple-sessions"}));
    EXPECT_EQ(login.logind.powerCalls().size(), 2) << "one power-off and one suspend";
}

// What cannot be decided, or what logind does not take, is never done and is told by its kind:
// without polkit on the bus the request is refused (logind lets only root do it then); logind
// absent, or busy with another sleep, is "not ready"; another error of logind is "unknown".
TEST_F(PowerForHerSession, WhatCannotBeDecidedOrTakenIsToldByItsKind)
{
    if (!haveUsers)
        GTEST_SKIP() << qPrintable(why);
    const Result<ChildUser> asHer = ChildUser::forName(her->name);
    ASSERT_TRUE(asHer);
    using Result = SchedulePower::SleepResult;
    struct Case {
        const char *name;
        std::function<void(StandInLoginSystem &)> arrange;
        bool logindThere;
        Result result;
        const char *reason;
        int suspends;
    };
    const auto logindAnswers = [](const char *error) {
        return [error](StandInLoginSystem &login) {
            login.logind.refusal = [error](uint, const QString &) { return QString::fromLatin1(error); };
        };
    };
    const QList<Case> cases{
        {"no polkit on the bus", [](StandInLoginSystem &login) { login.withdrawPolkit(); }, true,
         Result::Error, "no policy authority (polkit)", 0},
        {"logind not on the bus", [](StandInLoginSystem &) {}, false, Result::NotReady,
         "did not list the sessions", 0},
        {"logind busy with another sleep", logindAnswers("org.freedesktop.login1.OperationInProgress"), true,
         Result::NotReady, "OperationInProgress", 1},
        {"logind fails otherwise", logindAnswers("org.freedesktop.login1.SleepVerbNotSupported"), true,
         Result::Unknown, "SleepVerbNotSupported", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandInLoginSystem login;
        if (!login.skip.isEmpty())
            GTEST_SKIP() << qPrintable(login.skip);
        login.logind.setSessions(
            {{QStringLiteral("c2"), her->uid, her->name, QStringLiteral("seat0"), true}});
        c.arrange(login);
        LogindSchedulePower power(login.address, c.logindThere ? SystemSleepWatcher::kLogin1Service
                                                               : QStringLiteral("org.example.nobody"));
        QString error;
        EXPECT_EQ(power.sleepAfter(0, asHer.value(), &error), c.result);
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << qPrintable(error);
        EXPECT_EQ(login.logind.powerCalls().size(), c.suspends);
    }
}
