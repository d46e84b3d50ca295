// The backup-set size trigger: the flag protocol of the online and local sets, the 5-s pace
// between starts, and the calculation itself (links are never followed).
#include "tests/engine/enumeration/QVSizeCalculatorTestAccess.h"
#include "tests/support/TestBundle.h"

#include "engine/enumeration/QVSizeCalculator.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/BackupSetSizeTrigger.h"
#include "common/platform/TcpPeerCredentials.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

namespace {

struct SizeTrigger : testing::Test {
    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle;
    QString profile;
    QString home;
    QDateTime now = QDateTime::currentDateTime();
    std::unique_ptr<BackupSetSizeTrigger> trigger;

    void SetUp() override
    {
        profile = TcpPeerCredentials::userNameForUid(::geteuid());
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")}});
        home = homes.path() + QLatin1Char('/') + profile;
        QDir().mkpath(home);
        BackupSetSizeTrigger::Services services;
        services.consoleUser = [this] { return profile; };
        services.accountOfProfile = [](const QString &) { return QStringLiteral("ann"); };
        services.clock = [this] { return now; };
        trigger = std::make_unique<BackupSetSizeTrigger>(services);
        // The account's enumeration has run, so its online sizes are those of "BackupsetSize.plist".
        const QString status = ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("UserStatusForDedup")),
                                                                 {home, QStringLiteral("ann")});
        QDir().mkpath(QFileInfo(status).path());
        ASSERT_TRUE(PropertyList::write(status, QVariantMap{{QStringLiteral("EnumerationStatus"), QStringLiteral("0")}}));
    }

    QString flagPath(bool local) const
    {
        const QString path = ZPLoggerSupport::stringWithFormat(
            ZPLocalizedString(local ? QStringLiteral("LocalBackupsetSizeFlagPath") : QStringLiteral("BackupsetSizeFlagPath")),
            {QStringLiteral("ann")});
        QDir().mkpath(QFileInfo(path).path());
        return path;
    }
    QString sizePath(bool local) const
    {
        const QString path = ZPLoggerSupport::stringWithFormat(
            ZPLocalizedString(local ? QStringLiteral("LocalBackupsetSizePath") : QStringLiteral("BackupsetSizePath")),
            {home, QStringLiteral("ann")});
        QDir().mkpath(QFileInfo(path).path());
        return path;
    }
    QString flag(bool local = false) const
    {
        QFile file(flagPath(local));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
    }
    void setFlag(const QString &text, bool local = false) { ASSERT_TRUE(BackupSetSizeTrigger::writeFlag(flagPath(local), text)); }

    QString tree(const QString &name, int bytes)
    {
        const QString folder = home + QLatin1Char('/') + name;
        QDir().mkpath(folder + "/sub");
        QFile file(folder + "/sub/data.bin");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        return folder;
    }
};

} // namespace

// A request sizes the items still unknown, marks the flag running meanwhile and empties it at the
// end; a link inside an item counts as a link, not as what it points at.
TEST_F(SizeTrigger, ARequestSizesTheUnknownItemsAndEmptiesTheFlag)
{
    const QString docs = tree("Docs", 1000);
    const QString big = tree("Big", 50000);
    ASSERT_TRUE(QFile::link(big, docs + "/link-to-big"));
    const QString known = tree("Known", 10);
    ASSERT_TRUE(PropertyList::write(sizePath(false), QVariantMap{{docs, "--"}, {known, "7"}}));
    setFlag("ann");
    trigger->checkForStopTransfer();
    EXPECT_TRUE(flag() == "ann.progress" || flag().isEmpty()) << qPrintable(flag());
    trigger->calculator(false).waitForPass();
    EXPECT_EQ(PropertyList::readDictionary(sizePath(false)), QVariantMap({{docs, "1000"}, {known, "7"}}));
    EXPECT_EQ(flag(), "");

    // Asked to size every item for the application, the known one is sized again.
    trigger->setShouldCalculateSizeForUIDisplay(false, true);
    setFlag("ann");
    now = now.addSecs(10);
    trigger->checkForStopTransfer();
    trigger->calculator(false).waitForPass();
    EXPECT_EQ(PropertyList::readDictionary(sizePath(false)).value(known), "10");
    EXPECT_FALSE(trigger->shouldCalculateSizeForUIDisplay(false));

    // That pass ended the whole-set request: the next one sizes only what is still unknown.
    QFile grown(known + "/sub/data.bin");
    ASSERT_TRUE(grown.open(QIODevice::Append));
    grown.write(QByteArray(90, 'y'));
    grown.close();
    ASSERT_TRUE(PropertyList::write(sizePath(false), QVariantMap{{docs, "--"}, {known, "10"}}));
    setFlag("ann");
    now = now.addSecs(10);
    trigger->checkForStopTransfer();
    trigger->calculator(false).waitForPass();
    EXPECT_EQ(PropertyList::readDictionary(sizePath(false)), QVariantMap({{docs, "1000"}, {known, "10"}}));
}

// A set from the web console stops the pass of its kind inside the item it measures, also while
// its walk rests: the item is left unsized and the flag empty. (Emptying the flag alone is read
// only between items.) The rest is far longer than the suite's time limit, so only a stop that
// wakes the walk lets the pass end.
TEST_F(SizeTrigger, AConsoleSetChangeEndsARunningPassInsideItsItem)
{
    QVSizeCalculatorTestAccess::setTimings({std::chrono::minutes(30)});
    const QString many = home + "/Many";
    QDir().mkpath(many);
    for (int i = 0; i < 520; ++i)
        QFile(many + QStringLiteral("/f%1").arg(i)).open(QIODevice::WriteOnly);
    ASSERT_TRUE(PropertyList::write(sizePath(false), QVariantMap{{many, "--"}}));
    setFlag("ann");
    trigger->checkForStopTransfer();
    // The pass starts on its own thread.
    QDeadlineTimer started(20000);
    while (!trigger->calculator(false).isCalculatingSize() && !started.hasExpired())
        std::this_thread::yield();
    ASSERT_TRUE(trigger->calculator(false).isCalculatingSize());
    // The walk rests after its 501st entry, before the item is measured.
    trigger->stopBackgroundSizeCalculator(false);
    trigger->calculator(false).waitForPass();
    QVSizeCalculatorTestAccess::setTimings({});
    EXPECT_EQ(PropertyList::readDictionary(sizePath(false)).value(many), "--");
    EXPECT_EQ(flag(), "");
}

TEST_F(SizeTrigger, NothingToSizeEmptiesTheFlagAndAnInterruptedRunIsAskedForAgain)
{
    setFlag("ann");
    trigger->backupSetDidChange();
    EXPECT_EQ(flag(), "") << "no size file";
    ASSERT_TRUE(PropertyList::write(sizePath(true), QVariantMap{{home, "12"}}));
    setFlag("ann", true);
    trigger->localBackupSetDidChange();
    EXPECT_EQ(flag(true), "") << "every size known";
    EXPECT_FALSE(trigger->calculator(true).isBackupSetSizeCalculationGoingOn());

    setFlag("ann.progress");
    trigger->reStartSizeCalacualtion(false);
    EXPECT_EQ(flag(), "ann");
}

// Two starts are at least 5 s apart: a request 3 s after a start waits a tick.
TEST_F(SizeTrigger, StartsAreFiveSecondsApart)
{
    const QString docs = tree("Docs", 10);
    ASSERT_TRUE(PropertyList::write(sizePath(false), QVariantMap{{docs, "--"}}));
    setFlag("ann");
    trigger->backupSetDidChange();
    trigger->calculator(false).waitForPass();
    ASSERT_EQ(flag(), "");

    ASSERT_TRUE(PropertyList::write(sizePath(false), QVariantMap{{docs, "--"}}));
    setFlag("ann");
    now = now.addSecs(3);
    trigger->backupSetDidChange();
    EXPECT_EQ(flag(), "ann") << "too soon: the request stays";
    trigger->backupSetDidChange();
    trigger->calculator(false).waitForPass();
    EXPECT_EQ(flag(), "");
    EXPECT_EQ(PropertyList::readDictionary(sizePath(false)).value(docs), "10");
}
