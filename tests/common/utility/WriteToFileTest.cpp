#include "tests/common/utility/LogTestSupport.h"
#include "tests/support/TestBundle.h"

#include "common/logging/ClientZPBackupProgressLogger.h"
#include "common/logging/HeldLogFile.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <thread>
#include <vector>

using namespace logtest;

namespace {
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
} // namespace

TEST(WriteToFile, CreatesAnOwnerOnlyFileAtomicallyThenAppends)
{
    TestBundle bundle;
    const QString folder = bundle.root() + "/logs";
    QDir().mkpath(folder);
    const QString log = folder + "/a.log";
    const mode_t old = umask(0); // the mode must not depend on the caller's umask
    EXPECT_TRUE(writeToFile(log, "first \u00e9\n"));
    umask(old);
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_TRUE(writeToFile(log, "second\n"));
    EXPECT_EQ(readBytes(log), QByteArray("first \xc3\xa9\nsecond\n"));
    EXPECT_EQ(entries(folder), QStringList{"a.log"}); // nothing left aside
}

TEST(WriteToFile, AnApplicationMakesItsMissingLogFolderOwnerOnlyAndTheRootEngineMakesNone)
{
    TestBundle bundle;
    const QString folder = bundle.root() + "/share/Quarvel/Logs";
    const QString log = folder + "/AppInterfaceTrace.log";
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(writeToFile(log, "line\n"), !root);
    if (root) {
        // The engine's log folders are the installer's: none is made in a place a user may own.
        EXPECT_FALSE(QFileInfo::exists(bundle.root() + "/share"));
        return;
    }
    EXPECT_EQ(readBytes(log), QByteArray("line\n"));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(bundle.root() + "/share"), 0700u);
    EXPECT_TRUE(writeToFile(folder + "/Replaced.log", "x", WriteMode::Replace));
}

TEST(WriteToFile, WritesNothingWhenThereIsNothingToWriteOrNowhereToWriteIt)
{
    TestBundle bundle;
    const QString folder = bundle.root() + "/logs";
    QDir().mkpath(folder + "/folder.log");
    const QChar loneSurrogate(char16_t(0xD800));
    struct Case {
        const char *name;
        QString path;
        QString text;
    };
    QList<Case> cases = {
        {"null path", QString(), "text"},
        {"null text", folder + "/n.log", QString()},
        {"empty text", folder + "/e.log", ""},
        {"folder in the file's place", folder + "/folder.log", "text"},
        {"text without a UTF-8 form", folder + "/s.log", QString("bad ") + loneSurrogate},
    };
    // Only the root engine leaves a missing folder missing; an application makes its own (above).
    if (::geteuid() == 0)
        cases.append({"missing parent folder", folder + "/none/m.log", "text"});
    for (const Case &c : cases) {
        EXPECT_FALSE(writeToFile(c.path, c.text)) << c.name;
        EXPECT_EQ(entries(folder), QStringList{"folder.log"}) << c.name;
    }
}

TEST(WriteToFile, ExpandsTheHomeFolder)
{
    TestBundle bundle;
    EXPECT_TRUE(writeToFile("~/home.log", "line\n"));
    EXPECT_EQ(readBytes(bundle.home() + "/home.log"), QByteArray("line\n"));
}

TEST(WriteToFile, NeverWritesThroughASymbolicLinkAndSaysSoOnce)
{
    TestBundle bundle;
    WarningCatcher warnings;
    const QString folder = bundle.root() + "/logs";
    QDir().mkpath(folder);
    const QString target = folder + "/target.txt";
    ASSERT_TRUE(writeBytes(target, "original"));
    const QString link = folder + "/linked.log";
    const QString dangling = folder + "/dangling.log";
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(folder + "/created-through-link").constData(),
                      QFile::encodeName(dangling).constData()),
              0);

    EXPECT_FALSE(writeToFile(link, "appended\n"));
    EXPECT_FALSE(writeToFile(link, "appended again\n"));
    EXPECT_FALSE(writeToFile(link, "", WriteMode::Replace));
    EXPECT_FALSE(writeToFile(dangling, "created\n"));
    EXPECT_EQ(flushFileData(QFile::encodeName(dangling).constData()), 0);
    EXPECT_EQ(readFile(QFile::encodeName(link).constData()), 0);

    EXPECT_EQ(readBytes(target), QByteArray("original"));
    EXPECT_FALSE(QFile::exists(folder + "/created-through-link"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_EQ(warnings.count(link), 1);
    EXPECT_EQ(warnings.count(dangling), 1);
}

TEST(WriteToFile, AHeldLogFollowsItsPathAndNeverWritesThroughWhatReplacedIt)
{
    TestBundle bundle;
    WarningCatcher warnings;
    const QString folder = bundle.root() + "/logs";
    QDir().mkpath(folder);
    const QString log = folder + "/session.txt";
    const QString aside = folder + "/aside.txt";
    const QString target = folder + "/target.txt";
    const auto rename = [](const QString &from, const QString &to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    HeldLogFile held;

    EXPECT_TRUE(held.append(log, "one\n")); // made owner-only, as writeToFile makes it
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_TRUE(held.append(log, "two\n"));
    EXPECT_EQ(readBytes(log), QByteArray("one\ntwo\n"));

    // Moved away: the next line starts a new file at the path, the moved one keeps its text.
    ASSERT_TRUE(rename(log, aside));
    EXPECT_TRUE(held.append(log, "three\n"));
    EXPECT_EQ(readBytes(aside), QByteArray("one\ntwo\n"));
    EXPECT_EQ(readBytes(log), QByteArray("three\n"));

    // Replaced whole (as the removal of entries rewrites it): the lines go to the new file.
    ASSERT_TRUE(writeBytes(aside, "rewritten\n"));
    ASSERT_TRUE(rename(aside, log));
    EXPECT_TRUE(held.append(log, "four\n"));
    EXPECT_EQ(readBytes(log), QByteArray("rewritten\nfour\n"));

    // A link in its place is refused and reported, like any write; nothing reaches its target.
    ASSERT_TRUE(writeBytes(target, "original"));
    ASSERT_TRUE(QFile::remove(log));
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(log).constData()), 0);
    EXPECT_FALSE(held.append(log, "five\n"));
    EXPECT_FALSE(held.append(log, "six\n"));
    EXPECT_EQ(readBytes(target), QByteArray("original"));
    EXPECT_EQ(warnings.count(log), 1);

    // Removed: made again.
    ASSERT_TRUE(QFile::remove(log));
    EXPECT_TRUE(held.append(log, "seven\n"));
    EXPECT_EQ(readBytes(log), QByteArray("seven\n"));
    EXPECT_FALSE(held.append(log, ""));
    EXPECT_FALSE(held.append(QString(), "text"));
    EXPECT_EQ(readBytes(log), QByteArray("seven\n"));
}

TEST(WriteToFile, SizeChecksNeverEmptyALinkedFile)
{
    LoggerBundle bundle;
    const QString target = bundle.root() + "/big.txt";
    ASSERT_TRUE(fillFile(target, 600000));
    const QString monitor = bundle.pathForKey("MonitorTraceFilePath");
    const QString daemon = bundle.pathForKey("DaemonTraceFilePath");
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(monitor).constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(daemon).constData()), 0);
    ZPLogger::clearLogs(monitor);
    ZPLogger::logMonitorTrace("line");
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace("line", true);
    EXPECT_EQ(sizeOf(target), 600000);
    EXPECT_TRUE(QFileInfo(monitor).isSymLink());
    EXPECT_TRUE(QFileInfo(daemon).isSymLink());
}

TEST(WriteToFile, EmptyingReplacesTheFileWithAnOwnerOnlyOne)
{
    LoggerBundle bundle;
    const QString log = bundle.pathForKey("DaemonTraceFilePath");
    ASSERT_TRUE(fillFile(log, 204801));
    ASSERT_EQ(chmod(QFile::encodeName(log).constData(), 0644), 0);
    ZPBackupProgressLogger::progressLogger()->clearLogs(log);
    EXPECT_EQ(sizeOf(log), 0);
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(entries(QFileInfo(log).path()), QStringList{"DaemonTrace.log"});
}

TEST(WriteToFile, FlushFileDataAndReadFile)
{
    TestBundle bundle;
    const QString log = bundle.root() + "/flushed.log";
    const QByteArray path = QFile::encodeName(log);
    EXPECT_EQ(readFile(path.constData()), 0); // missing
    EXPECT_EQ(flushFileData(path.constData()), 0);
    EXPECT_TRUE(QFile::exists(log));
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(readFile(path.constData()), EOF);
    ASSERT_TRUE(writeToFile(log, "Quarvel"));
    EXPECT_EQ(flushFileData(path.constData()), 0);
    EXPECT_EQ(readFile(path.constData()), 'Q');
    EXPECT_EQ(flushFileData(QFile::encodeName(bundle.root() + "/none/x.log").constData()), 0);
    EXPECT_FALSE(QFile::exists(bundle.root() + "/none"));
}

TEST(WriteToFile, WritersRacingToCreateAFileLoseNothing)
{
    TestBundle bundle;
    constexpr int kThreads = 8;
    for (int round = 0; round < 10; ++round) {
        const QString log = bundle.root() + QString("/race-%1.log").arg(round);
        std::barrier start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                writeToFile(log, QString("writer %1\n").arg(t));
            });
        }
        for (auto &thread : threads)
            thread.join();
        const QStringList lines = readText(log).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), kThreads) << "round " << round;
    }
}
