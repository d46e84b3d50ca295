// The engine's housekeeping: each trace log goes at its own limit (a file one byte below stays), a
// link in a log's place goes without its target, and the status keys leave only the files that
// hold them.
#include "tests/support/TestBundle.h"

#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/EngineHousekeeping.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
void writeBytes(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, 'x'));
}
} // namespace

TEST(EngineHousekeeping, LogsGoAtTheirLimitsAndStatusKeysAreCleared)
{
    TestBundle bundle;
    const QString daemon = bundle.pathForKey("DaemonTraceFilePath");
    const QString monitor = bundle.pathForKey("MonitorTraceFilePath");
    const QString remote = bundle.pathForKey("RemoteTraceFile");
    const QString schedule = bundle.pathForKey("ScheduleTraceFilePath");
    writeBytes(daemon, 150000);  // below its 204,801
    writeBytes(monitor, 150000); // above its 102,401
    writeBytes(remote, 204800);  // one byte below
    const QString outside = bundle.root() + "/keep.txt";
    writeBytes(outside, 10);
    ASSERT_TRUE(QFile::link(outside, schedule));
    EngineHousekeeping::cleanupLogFiles();
    EXPECT_TRUE(QFileInfo::exists(daemon));
    EXPECT_FALSE(QFileInfo::exists(monitor));
    EXPECT_TRUE(QFileInfo::exists(remote));
    EXPECT_FALSE(QFileInfo(schedule).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside)) << "a link's target is never touched";
    writeBytes(remote, 204801);
    EngineHousekeeping::cleanupLogFiles();
    EXPECT_FALSE(QFileInfo::exists(remote));

    const QString status = bundle.pathForKey("ApplicationStatusPath");
    const QString cdp = QFileInfo(status).path() + "/CDPbkpstat.plist";
    ASSERT_TRUE(PropertyList::write(status, QVariantMap{{"Schedule", "carol"}, {"Interactive", "carol"}}));
    ASSERT_TRUE(PropertyList::write(cdp, QVariantMap{{"Other", "x"}}));
    const QDateTime untouched = QFileInfo(cdp).lastModified();
    EngineHousekeeping::clearSchedulerBackupStatus();
    EXPECT_EQ(PropertyList::readDictionary(status), QVariantMap({{"Interactive", "carol"}}));
    EXPECT_EQ(QFileInfo(cdp).lastModified(), untouched);

    // A job's start marks its account; a continuous job in both files, kept beside other keys.
    EngineHousekeeping::setSchedulerBackupStatus("dora", true);
    EXPECT_EQ(PropertyList::readDictionary(status), QVariantMap({{"Interactive", "carol"}, {"Schedule", "dora"}}));
    EXPECT_EQ(PropertyList::readDictionary(cdp), QVariantMap({{"Other", "x"}, {"CDP", "dora"}}));
    EngineHousekeeping::clearSchedulerBackupStatus();
    ASSERT_TRUE(QFile::remove(status));
    ASSERT_TRUE(QFile::remove(cdp));
    EngineHousekeeping::setSchedulerBackupStatus("erin", false);
    EXPECT_EQ(PropertyList::readDictionary(status), QVariantMap({{"Schedule", "erin"}})) << "made when missing";
    EXPECT_FALSE(QFileInfo::exists(cdp)) << "a scheduled job leaves the continuous file alone";
}
