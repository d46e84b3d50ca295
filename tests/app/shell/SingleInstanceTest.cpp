#include "tests/app/shell/ShellTestSupport.h"

#include "app/shell/QVSingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user's runtime folder of one test: private, as the guard wants it.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::ensureApplication();
        ASSERT_TRUE(temporary.isValid());
        folder = temporary.path() + QStringLiteral("/run");
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    }

    QVSingleInstance::Options options(int handOverTimeoutMs = 5000) const
    {
        QVSingleInstance::Options made;
        made.folder = folder;
        made.handOverTimeoutMs = handOverTimeoutMs;
        return made;
    }

    // A later launch claims on a thread of its own while this thread serves the first's socket.
    QVSingleInstance::Outcome laterLaunch(const QStringList &arguments, qint64 *holder = nullptr,
                                          int handOverTimeoutMs = 5000)
    {
        // A thread of Qt's: a later launch that finds itself first serves a socket there.
        QVSingleInstance::Outcome outcome{};
        qint64 pid = 0;
        std::unique_ptr<QThread> later(QThread::create([&] {
            QVSingleInstance second(options(handOverTimeoutMs));
            outcome = second.claim({arguments});
            pid = second.holderProcessId();
        }));
        later->start();
        while (!later->wait(QDeadlineTimer(0)))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (holder)
            *holder = pid;
        return outcome;
    }

    QTemporaryDir temporary;
    QString folder;
};

// A second launch hands its arguments, blanks and all, to the first and is told to end; the first
// stays the only one, and a third launch after it is handed over too.
TEST_F(SingleInstanceTest, ALaterLaunchHandsItsArgumentsToTheFirstAndEnds)
{
    QVSingleInstance first(options());
    ASSERT_EQ(first.claim({}), QVSingleInstance::Outcome::First);
    QList<QStringList> received;
    first.setHandler([&received](const QVSingleInstance::Request &request) { received << request.arguments; });
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/Quarvel.instance")).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << "only the user reaches the socket";

    const QStringList asked{QStringLiteral("--open"), QStringLiteral("Report 0.txt"), QStringLiteral("Straße")};
    qint64 holder = 0;
    EXPECT_EQ(laterLaunch(asked, &holder), QVSingleInstance::Outcome::HandedOver);
    EXPECT_EQ(holder, qint64(::getpid()));
    EXPECT_EQ(laterLaunch({}), QVSingleInstance::Outcome::HandedOver);
    EXPECT_EQ(received, (QList<QStringList>{asked, QStringList{}}));

    // Once the first has ended, the next launch is the first again.
    first.release();
    QVSingleInstance next(options());
    EXPECT_EQ(next.claim({}), QVSingleInstance::Outcome::First);
}

// A relaunch (a new language) waits for the ending application to let the lock go instead of
// handing its launch back to it; a plain launch meanwhile would have been handed over.
TEST_F(SingleInstanceTest, ARelaunchWaitsForTheEndingApplicationInsteadOfHandingOver)
{
    auto first = std::make_unique<QVSingleInstance>(options());
    ASSERT_EQ(first->claim({}), QVSingleInstance::Outcome::First);
    bool handedBack = false;
    first->setHandler([&handedBack](const QVSingleInstance::Request &) { handedBack = true; });
    // The ending application lets go once this thread serves events again.
    QTimer::singleShot(500, [&first] { first.reset(); });
    EXPECT_EQ(laterLaunch(QVSingleInstance::relaunchArguments({QStringLiteral("--relaunched")})),
              QVSingleInstance::Outcome::First);
    EXPECT_FALSE(handedBack);
    EXPECT_EQ(QVSingleInstance::relaunchArguments({QStringLiteral("--relaunched"), QStringLiteral("x")}),
              (QStringList{QStringLiteral("--relaunched"), QStringLiteral("x")}))
        << "relaunching again never piles up marks";
}

// Where the guard cannot be trusted or reached the launch says so instead of running a second
// application: a folder others may enter is not used, and a holder that takes no request is named.
TEST_F(SingleInstanceTest, AnOpenFolderOrADeafHolderIsNeverTakenForTheFirst)
{
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    QVSingleInstance open(options());
    EXPECT_EQ(open.claim({}), QVSingleInstance::Outcome::Unguarded);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Quarvel.lock"))) << "nothing made in an open folder";

    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    QLockFile held(folder + QStringLiteral("/Quarvel.lock"));
    ASSERT_TRUE(held.tryLock(0));
    qint64 holder = 0;
    EXPECT_EQ(laterLaunch({}, &holder, 300), QVSingleInstance::Outcome::Unanswered);
    EXPECT_EQ(holder, qint64(::getpid()));
}

} // namespace
