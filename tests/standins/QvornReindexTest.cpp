// The stand-in engine's re-index of a local device ("--drovikdb-recreate").
#include "tests/support/QtPrinters.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

TEST(QvornReindex, ReportsEveryFileTheDeviceHoldsWithItsComputer)
{
    StandinHarness h;
    const QString account = h.path("media/Drive/QuarvelLocal/carol");
    TestFiles::write(account + "/Mac/home/carol/a b.txt", "12345");
    TestFiles::write(account + "/Mac/top.txt", "1");
    TestFiles::write(account + "/Other Mac/x/y/z.bin", QByteArray(300, 'z'));
    TestFiles::write(account + "/loose.txt", "not below a computer");
    QFile::link(account + "/Mac/top.txt", account + "/Mac/link.txt");
    const struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(account + "/Mac/top.txt").constData(), times, 0);

    const auto run =
        h.runEngine({"--drovikdb-recreate", "--user=carol", "--portable-dest=" + account, "--encode",
                     "--password-file=" + h.secretFile("pw", "secret"), "--xml-output"});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    QMap<QString, QMap<QString, QString>> byName;
    for (const QString &line : run.outLines) {
        EXPECT_GE(line.size(), 23);
        const auto a = StandinHarness::reportAttributes(line);
        byName.insert(a.value("mpc") + a.value("fname"), a);
    }
    EXPECT_EQ(byName.keys(), QStringList({"Mac/home/carol/a b.txt", "Mac/top.txt", "Other Mac/x/y/z.bin"}));
    const auto top = byName.value("Mac/top.txt");
    EXPECT_EQ(top.value("size"), "1");
    EXPECT_EQ(top.value("mod_time"), "1600000000");
    EXPECT_EQ(top.value("enc_name"), "top.txt");
    EXPECT_EQ(top.value("file_ver"), "1");
    EXPECT_TRUE(top.contains("folder_id"));
    EXPECT_EQ(byName.value("Other Mac/x/y/z.bin").value("size"), "300");
}

TEST(QvornReindex, AMissingDeviceFolderFailsTheRun)
{
    StandinHarness h;
    const auto run =
        h.runEngine({"--drovikdb-recreate", "--portable-dest=" + h.path("gone"), "--xml-output"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(run.errLines.isEmpty());
    const auto usage = h.runEngine({"--drovikdb-recreate", "--xml-output"});
    EXPECT_EQ(usage.exitCode, 1);
}
} // namespace
