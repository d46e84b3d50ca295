#include "tests/support/TestBundle.h"

#include "common/account/QVSupportFileManager.h"
#include "common/foundation/QuarvelScheduleFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A path setting that is missing, or whose "~" names no home, must not turn into a path below the
// working folder: a program started from a checkout or from "/" would write its files there.
TEST(PathSettings, AMissingOrUnplacedSettingNamesNoFileBelowTheWorkingFolder)
{
    TestBundle bundle(MainBundle::Application::Windowed,
                      {{"SessionLogsNewFolderPath", "SessionLogsNewFolderPath"},
                       {"SchedulerSettingsFile", "~no-such-account-here/SchedulerSettingsFile.plist"}});
    QTemporaryDir working;
    ASSERT_TRUE(working.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));

    EXPECT_EQ(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                  ApplicationFile::SessionLogsNewFolderPath),
              QString())
        << "missing";
    EXPECT_EQ(QuarvelScheduleFile::pathForCurrentUser(), QString()) << "no home for \"~\"";
    // A relative path handed in is no file either: nothing is read, locked or written.
    const QuarvelScheduleFile relative(QStringLiteral("~/.local/share/Quarvel/SchedulerSettingsFile.plist"));
    EXPECT_FALSE(relative.write({}));
    EXPECT_FALSE(relative.read());
    // A bare name of the table is not a path and stays as it is.
    EXPECT_EQ(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::STunnelRelativePath),
        QStringLiteral("stunnel"));

    EXPECT_TRUE(QDir(working.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    QDir::setCurrent(before);
}
