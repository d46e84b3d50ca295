// The installation's pacing file: what it sets, and every way it is refused without losing a run.
#include "engine/runner/EnginePacing.h"
#include "engine/runner/QuarvelEngineTimings.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {
using std::chrono::milliseconds;

QByteArray plist(const QByteArray &entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
           "</dict></plist>\n";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

constexpr uid_t kStranger = 65534;
} // namespace

TEST(EnginePacingFile, WhatIsReadAndWhatIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("EnginePacing.plist");
    const QByteArray allKeys = plist("<key>EnumerationStartPause</key><integer>0</integer>"
                                     "<key>PagePause</key><integer>20</integer>"
                                     "<key>EmptyPagePause</key><integer>10</integer>"
                                     "<key>ListPause</key><real>30.4</real>"
                                     "<key>SyncLinePause</key><integer>1</integer>"
                                     "<key>EngineExitSettle</key><integer>7</integer>"
                                     "<key>CompletionPause</key><integer>8</integer>");
    struct Case {
        const char *name;
        std::function<void()> prepare;
        EnginePacing::ReadOptions options;
        std::optional<milliseconds> pagePause;
        std::optional<milliseconds> listPause;
        int problems;
    };
    const auto bytes = [&](const QByteArray &content) {
        return [&, content] { ASSERT_TRUE(writeFile(file, content)); };
    };
    const EnginePacing::ReadOptions own;
    const std::vector<Case> cases = {
        {"missing", [] {}, own, {}, {}, 0},
        {"good", bytes(allKeys), own, milliseconds(20), milliseconds(30), 0},
        {"malformed", bytes("<plist><dict><key>PagePause"), own, {}, {}, 1},
        {"not a dictionary",
         bytes("<plist version=\"1.0\"><array><integer>1</integer></array></plist>"),
         own,
         {},
         {},
         1},
        // A bad value keeps its default; the file's other values still hold.
        {"negative",
         bytes(plist("<key>PagePause</key><integer>-1</integer><key>ListPause</key><integer>5</integer>")),
         own,
         {},
         milliseconds(5),
         1},
        {"not a number", bytes(plist("<key>PagePause</key><string>2000</string>")), own, {}, {}, 1},
        {"too long", bytes(plist("<key>PagePause</key><integer>3600001</integer>")), own, {}, {}, 1},
        {"not root's",
         [&] {
             ASSERT_TRUE(writeFile(file, allKeys));
             ASSERT_EQ(::chown(QFile::encodeName(file).constData(), kStranger, kStranger), 0);
         },
         own,
         {},
         {},
         1},
        {"the engine user's",
         [&] {
             ASSERT_TRUE(writeFile(file, allKeys));
             ASSERT_EQ(::chown(QFile::encodeName(file).constData(), kStranger, kStranger), 0);
         },
         {kStranger},
         milliseconds(20),
         milliseconds(30),
         0},
        {"link",
         [&] {
             const QString target = dir.filePath("target.plist");
             ASSERT_TRUE(writeFile(target, allKeys));
             ASSERT_TRUE(QFile::link(target, file));
         },
         own,
         {},
         {},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (geteuid() != 0 && QByteArray(c.name).contains("'s"))
            continue; // only root can give the file to another user
        QFile::remove(file);
        c.prepare();
        QStringList problems;
        const EnginePacing pacing = EnginePacing::read(file, c.options, &problems);
        EXPECT_EQ(pacing.pagePause, c.pagePause);
        EXPECT_EQ(pacing.listPause, c.listPause);
        EXPECT_EQ(problems.size(), c.problems) << problems.join('\n').toStdString();
        for (const QString &problem : problems)
            EXPECT_TRUE(problem.contains(file)) << "the log line names the file";
    }
}

TEST(EnginePacingFile, SetsOnlyTheRunnersOwnPausesAndKeepsTheRest)
{
    QuarvelEngineTimings timings;
    timings.readInterval = milliseconds(50);
    EnginePacing pacing;
    pacing.engineExitSettle = milliseconds(0);
    pacing.syncLinePause = milliseconds(3);
    pacing.pagePause = milliseconds(4);
    const QuarvelEngineTimings paced = timings.paced(pacing);
    EXPECT_EQ(paced.settlePause, milliseconds(0));
    EXPECT_EQ(paced.syncFilePause, milliseconds(3));
    EXPECT_EQ(paced.completionPause, milliseconds(1000)) << "not in the file: as before";
    EXPECT_EQ(paced.readInterval, milliseconds(50));
}
