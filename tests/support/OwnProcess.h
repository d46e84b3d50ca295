#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Some state is made once per process and never again: the session bus Qt opens on its first use,
// the bus addresses libdbus reads once. A test that needs its own of these runs in a child process
// of its own, so that it holds whether its binary runs whole or test by test.
namespace ownprocess {

enum class Outcome { InTheChild, Ended, Skipped };

// In the child: InTheChild, the test goes on. In the parent: runs the child, fails when the child
// failed, and says whether the child skipped.
inline Outcome run()
{
    static const char kMarker[] = "ZP_TEST_IN_OWN_PROCESS";
    if (qEnvironmentVariableIsSet(kMarker))
        return Outcome::InTheChild;
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir folder;
    const QString report = folder.path() + QStringLiteral("/report.xml");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name())),
                 QStringLiteral("--gtest_output=xml:") + report});
    EXPECT_TRUE(child.waitForStarted()) << "the test's own process did not start";
    EXPECT_TRUE(child.waitForFinished(-1));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "the test's own process crashed";
    EXPECT_EQ(child.exitCode(), 0) << "the test failed in its own process (its output is above)";
    QFile file(report);
    const bool skipped = file.open(QIODevice::ReadOnly) && file.readAll().contains("result=\"skipped\"");
    return skipped ? Outcome::Skipped : Outcome::Ended;
}

} // namespace ownprocess

// The first statement of such a test.
#define RUN_IN_A_PROCESS_OF_ITS_OWN()                                                                        \
    do {                                                                                                     \
        const ::ownprocess::Outcome outcome = ::ownprocess::run();                                           \
        if (outcome == ::ownprocess::Outcome::Skipped)                                                       \
            GTEST_SKIP() << "skipped in its own process (the reason is above)";                              \
        if (outcome == ::ownprocess::Outcome::Ended)                                                         \
            return;                                                                                          \
    } while (false)
