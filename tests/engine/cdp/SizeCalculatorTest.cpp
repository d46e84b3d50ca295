// Backup-set sizes for the windowed application: the items of a set measured last to first, and
// the size files and flag file the background pass keeps.
#include "tests/engine/enumeration/QVSizeCalculatorTestAccess.h"
#include "tests/support/TestBundle.h"

#include "engine/enumeration/QVSizeCalculator.h"
#include "engine/enumeration/ZPSizeCalculationDelegate.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace {

class Recorder : public QVSizeCalculatorDelegate {
public:
    void didCalculateSize(qint64 size, qint64 count, const QString &item, bool, bool canBackup) override
    {
        std::lock_guard lock(mutex);
        results << QStringLiteral("%1=%2/%3/%4").arg(QFileInfo(item).fileName()).arg(size).arg(count).arg(canBackup);
        if (onResult)
            onResult();
    }
    void didFinishSizeCalculation(bool) override { ++finished; }
    std::mutex mutex;
    QStringList results;
    int finished = 0;
    std::function<void()> onResult;
};

class SizeCalculator : public testing::Test {
protected:
    void SetUp() override
    {
        const struct passwd *entry = ::getpwuid(::geteuid());
        ASSERT_NE(entry, nullptr);
        profile = QString::fromLocal8Bit(entry->pw_name);
        set = SystemLocations::homeDirectoryForProfile(profile) + "/set";
        ASSERT_TRUE(QDir().mkpath(set + "/folder/sub"));
        write(set + "/folder/a.txt", 3);
        write(set + "/folder/sub/b.txt", 5);
        write(set + "/folder/.hidden", 2);
        QFile::link(set + "/folder/a.txt", set + "/folder/link"); // never followed, never counted
        write(set + "/file.txt", 4);
        write(set + "/excluded/c.txt", 9);
        QuarvelOperationFileExcludeController rules;
        rules.setUserName(user);
        rules.setProfileName(profile);
        QDir().mkpath(QFileInfo(rules.settingsFilePath()).absolutePath());
        ASSERT_TRUE(PropertyList::write(
            rules.settingsFilePath(),
            QVariantMap{{user, QVariantMap{{"User specified Exclusion", QVariantMap{{set + "/excluded", true}}}}}}));
        QVSizeCalculatorTestAccess::setTimings({std::chrono::milliseconds(0)});
    }
    void TearDown() override { QVSizeCalculatorTestAccess::setTimings({}); }

    static void write(const QString &path, int bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    }
    static QString readText(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir homes;
    TestBundle bundle{MainBundle::Application::Engine, QVariantMap{{"ProfileHomeFolderPath", homes.path() + "/%@"}}};
    QString profile;
    QString user = QStringLiteral("sizes@example.com");
    QString set;
};

} // namespace

// Last to first: a missing item reports nothing, an excluded one 0, a file its size and 1, a
// folder the bytes of its regular files (hidden ones too) and 0.
TEST_F(SizeCalculator, ItemsAreMeasuredLastToFirst)
{
    Recorder recorder;
    QVSizeCalculator calculator(&recorder);
    calculator.initializeExcludeControllerWithUserName(user, profile);
    calculator.calculateSizeForFilePaths({set + "/folder", set + "/file.txt", set + "/excluded", set + "/missing"});
    calculator.waitForPass();
    EXPECT_EQ(recorder.results, QStringList({"excluded=0/0/1", "file.txt=4/1/1", "folder=10/0/1"}));
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_FALSE(calculator.isBackupSetSizeCalculationGoingOn());
}

// The background pass writes both size files; an item left unmeasured puts the account back into
// the flag file for another pass, and a pass that measured everything empties it.
TEST_F(SizeCalculator, TheDelegateKeepsTheSizeFilesAndTheFlag)
{
    ZPSizeCalculationDelegate delegate(false);
    delegate.setUserName(user, profile);
    const QString flag = delegate.flagFilePath();
    const QString text = delegate.textSizeFilePath();
    QDir().mkpath(QFileInfo(flag).absolutePath());
    QDir().mkpath(QFileInfo(text).absolutePath());
    for (const bool withMissing : {true, false}) {
        SCOPED_TRACE(withMissing);
        QVariantMap sizes{{set + "/folder", "--"}, {set + "/file.txt", "--"}};
        if (withMissing)
            sizes.insert(set + "/missing", "--");
        ASSERT_TRUE(PropertyList::write(text, sizes));
        ASSERT_TRUE(PropertyList::write(delegate.newFormatSizeFilePath(), QVariantMap()));
        QFile flagFile(flag);
        ASSERT_TRUE(flagFile.open(QIODevice::WriteOnly));
        flagFile.write((user + ".progress").toUtf8());
        flagFile.close();

        QVSizeCalculator calculator(&delegate);
        calculator.setIsBackground(true);
        calculator.setFlagFilePath(flag);
        calculator.initializeExcludeControllerWithUserName(user, profile);
        calculator.calculateSizeForFilePaths(sizes.keys());
        calculator.waitForPass();

        const QVariantMap written = PropertyList::readDictionary(text);
        EXPECT_EQ(written.value(set + "/folder").toString(), "10");
        EXPECT_EQ(written.value(set + "/file.txt").toString(), "4");
        const QVariantMap detailed = PropertyList::readDictionary(delegate.newFormatSizeFilePath());
        EXPECT_EQ(detailed.value(set + "/file.txt").toMap(),
                  (QVariantMap{{"fileCount", 1}, {"fileSize", 4}, {"fileStatus", true}}));
        EXPECT_EQ(readText(flag), withMissing ? user : QString());
    }
}

// The windowed application empties the flag while a background pass runs: the pass ends before its
// next item.
TEST_F(SizeCalculator, AnEmptiedFlagEndsABackgroundPassBeforeTheNextItem)
{
    const QString flag = homes.path() + "/flag";
    QFile flagFile(flag);
    ASSERT_TRUE(flagFile.open(QIODevice::WriteOnly));
    flagFile.write(user.toUtf8());
    flagFile.close();
    Recorder recorder;
    recorder.onResult = [&] { QFile::resize(flag, 0); };
    QVSizeCalculator calculator(&recorder);
    calculator.setIsBackground(true);
    calculator.setFlagFilePath(flag);
    calculator.initializeExcludeControllerWithUserName(user, profile);
    calculator.calculateSizeForFilePaths({set + "/folder", set + "/file.txt"});
    calculator.waitForPass();
    EXPECT_EQ(recorder.results, QStringList{"file.txt=4/1/1"});
    EXPECT_EQ(recorder.finished, 1);
}

// The console hears of the sizes after every third result (not stored) and once more at the end of
// a pass that measured something (stored); a pass that measured nothing tells it nothing.
TEST_F(SizeCalculator, TheConsoleHearsOfSizesOnTheWayAndAtTheEnd)
{
    write(set + "/second.txt", 1);
    ZPSizeCalculationDelegate delegate(false);
    delegate.setUserName(user, profile);
    QDir().mkpath(QFileInfo(delegate.newFormatSizeFilePath()).absolutePath());
    std::mutex mutex;
    QList<bool> reports;
    delegate.setFinished([&](bool isLocal, const QString &who, const QString &where, bool store) {
        EXPECT_FALSE(isLocal);
        EXPECT_EQ(who, user);
        EXPECT_EQ(where, profile);
        std::lock_guard lock(mutex);
        reports.append(store);
    });
    const QStringList measured{set + "/folder", set + "/file.txt", set + "/second.txt", set + "/excluded"};
    for (const auto &[items, expected] : {std::pair{measured, QList<bool>{false, true}},
                                          std::pair{QStringList{set + "/missing"}, QList<bool>{}}}) {
        SCOPED_TRACE(items.join(' ').toStdString());
        reports.clear();
        QVSizeCalculator calculator(&delegate);
        calculator.initializeExcludeControllerWithUserName(user, profile);
        calculator.calculateSizeForFilePaths(items);
        calculator.waitForPass();
        std::lock_guard lock(mutex);
        EXPECT_EQ(reports, expected);
    }
}
