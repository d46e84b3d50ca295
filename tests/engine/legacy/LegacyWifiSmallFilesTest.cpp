// The older path's Wi-Fi small files against the WebDAV device stand-in: staged files reach the
// device once each, a refused PUT is a failed file, and batch journals are matched exactly.
#include "StandinHarness.h"
#include "TestBundle.h"
#include "TestFiles.h"
#include "WebDavDevice.h"

#include "legacy/LegacyWifiSmallFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), TestFiles::read(path));
    }
    return files;
}

QString line(const QString &name, const QString &folder, const QString &encName, int per = 100)
{
    return QStringLiteral("<item fname=\"%1\" size=\"4\" per=\"%2\" trf_type=\"FULL\" tottrf_sz=\"4\" cum_size=\"0\" "
                          "rate_trf=\"1kB/s\" enc_name=\"%3\" folder_id=\"%4\" mpc=\"MyMac\" />")
        .arg(name)
        .arg(per)
        .arg(encName, folder);
}

} // namespace

TEST(LegacyWifiSmallFiles, StagedFilesReachTheDeviceOnceAndRefusalsFail)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    WebDavDevice device(h.path(QStringLiteral("device")), QStringLiteral("refused"));
    ASSERT_TRUE(device.isRunning());
    TestBundle bundle(MainBundle::Application::Engine,
                      QVariantMap{{QStringLiteral("QuarvelWifiWebdavURL"), device.urlFormat()}});
    const QString staging = h.path(QStringLiteral("user/TempWifdUredodLocation/MyMac"));
    TestFiles::write(staging + "/F1/good", "good");
    TestFiles::write(staging + "/F1/good_.chk", "checksum");
    TestFiles::write(staging + "/F1/refused", "nope");
    TestFiles::write(h.path(QStringLiteral("user/outside")), "not for the device");

    std::mutex lock;
    QStringList sent;
    QStringList failed;
    LegacyWifiSmallFiles::Hooks hooks;
    hooks.transferred = [&](const QVariantMap &details, const QString &) {
        std::lock_guard l(lock);
        sent << details.value("filename").toString();
        EXPECT_EQ(details.value("folderID"), "F1");
        EXPECT_EQ(details.value("VersionNumber"), "1");
    };
    hooks.failed = [&](const QString &message, const QString &file) {
        std::lock_guard l(lock);
        failed << file;
        EXPECT_TRUE(message.startsWith("[Error Info] error in transfer to device : ")) << message.toStdString();
    };
    LegacyWifiSmallFiles wifi({QStringLiteral("alice"), QString(), staging, false}, hooks);
    wifi.writeFileDetailsInfileWithOutPutString(line("/a/good", "F1", "good", 42)); // not finished yet
    wifi.writeFileDetailsInfileWithOutPutString(line("/a/good", "F1", "good"));
    wifi.writeFileDetailsInfileWithOutPutString(line("/a/good", "F1", "good")); // the same file again
    wifi.writeFileDetailsInfileWithOutPutString(line("/a/refused", "F1", "refused"));
    wifi.writeFileDetailsInfileWithOutPutString(line("/a/outside", "..", "../outside"));
    std::atomic<bool> idle{false};
    wifi.whenIdle([&] { idle = true; });
    QDeadlineTimer deadline(60000);
    while (!idle && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(idle);

    EXPECT_EQ(sent, QStringList{"/a/good"});
    EXPECT_EQ(failed, (QStringList{"/a/outside", "/a/refused"}));
    EXPECT_EQ(wifi.succeeded(), 1);
    EXPECT_EQ(wifi.failedCount(), 2);
    EXPECT_EQ(wifi.outstanding(), 0);
    EXPECT_EQ(tree(device.root()), (QMap<QString, QByteArray>{{"alice/MyMac/F1/good", "good"},
                                                               {"alice/MyMac/F1/good_.chk", "checksum"}}));
}

TEST(LegacyWifiSmallFiles, JournalsOfABatchAreMatchedExactly)
{
    QTemporaryDir folder;
    for (const char *name : {"db/a_wifi_1.zpt", "db/a_wifi_10.zpt", "db/a_wifi_1_progress.zpt", "db/b_wifi_12.zpt",
                             "other.zpt"})
        TestFiles::write(folder.path() + "/" + name, "j");
    const QStringList progress = LegacyWifiJournals::renameFinished(folder.path(), "1");
    EXPECT_EQ(progress, QStringList{folder.path() + "/db/a_wifi_1_progress.zpt"});
    EXPECT_EQ(tree(folder.path()).keys(),
              (QStringList{"db/a_wifi_1", "db/a_wifi_10.zpt", "db/a_wifi_1_progress.zpt", "db/b_wifi_12.zpt",
                           "other.zpt"}));
    // The end of the job takes every batch.
    LegacyWifiJournals::renameFinished(folder.path(), "");
    EXPECT_EQ(tree(folder.path()).keys(),
              (QStringList{"db/a_wifi_1", "db/a_wifi_10", "db/a_wifi_1_progress.zpt", "db/b_wifi_12", "other.zpt"}));
}
