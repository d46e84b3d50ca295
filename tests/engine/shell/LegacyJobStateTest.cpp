#include "tests/engine/shell/ShellFixture.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/driver/DriverState.h"
#include "common/foundation/AccountQuotaFile.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileQuotaFiles.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/platform/PropertyList.h"
#include "engine/shell/BandwidthThrottleState.h"
#include "engine/shell/FilePathAPIs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

using namespace shelltest;

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}

QList<QVariantMap> changeMessages(Client &client)
{
    QList<QVariantMap> changes;
    for (const QVariantMap &frame : client.frames()) {
        if (frame.value("State") == "BandwidthChanged")
            changes << frame;
    }
    return changes;
}

} // namespace

class LegacyJobState : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        loadAppFilePath(controller);
        controller.setGQuarvelUserName("acct");
        controller.setPresentConsoleUserName("alice");
        // A storage-service account's throttle files are the job profile's own.
        std::lock_guard lock(controller.driverState().lock());
        controller.driverState().currentDaemonOperationProfile = selfName();
    }
    void writePreferences(const QVariantMap &settings)
    {
        const QString path = controller.applicationFilePathDaemonPreference();
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(PropertyList::write(path, settings));
    }
    QString throttleFile(bool vorn)
    {
        job().mIsVornUser = vorn;
        const QString path = throttleState().throttleFilePath();
        QDir().mkpath(QFileInfo(path).path());
        return path;
    }
    // The throttle works on the driver's job; the account is the signed-in one while the job
    // names none.
    DriverState &job() { return controller.driverState(); }
    BandwidthThrottleState &throttleState()
    {
        if (!throttle)
            throttle = std::make_unique<BandwidthThrottleState>(controller);
        return *throttle;
    }
    std::unique_ptr<BandwidthThrottleState> throttle;
    static QString copyOf(const QString &path) { return QFileInfo(path).path() + "/QVThrottleB.txt"; }
};

// ---- Quota file ----

// The engine reads an account's quota from the copy of the profile signed in with it: here the
// profile of the user running the test, for every account.
struct QuotaOfThisProfile {
    QuotaOfThisProfile() : profile(QString::fromLocal8Bit(getpwuid(getuid())->pw_name))
    {
        ProfileAccountFiles::installProfileLookup([name = profile](const QString &) { return QStringList{name}; });
    }
    ~QuotaOfThisProfile() { ProfileAccountFiles::installProfileLookup(nullptr); }
    QString path(const QString &account) const { return ProfileAccountFiles::path("UserDetailsPath", profile, account); }
    const QString profile;
};

TEST_F(LegacyJobState, QuotaReadersGiveNumbersWhateverFormTheFileHolds)
{
    const QuotaOfThisProfile quota;
    const QString path = quota.path("acct");
    QDir().mkpath(QFileInfo(path).path());
    struct Case {
        const char *name;
        QVariant total;
        QVariant used;
        double expectedTotal;
        double expectedUsed;
    };
    const QList<Case> cases{
        {"numbers", 2048, 512.5, 2048, 512.5},
        {"negative used", 100, -5, 100, 0},
        {"scrambled %lf texts", encryptedString("1024.000000"), encryptedString("12.500000"), 1024, 12.5},
        {"text that is no number", encryptedString("lots"), QVariant(), 0, 0},
        {"data blob", QByteArray("12"), QVariant(), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap stored{{"Other", "kept"}, {"TOTALQUOTASIZE", c.total}};
        if (c.used.isValid())
            stored.insert("USEDQUOTASIZE", c.used);
        ASSERT_TRUE(PropertyList::write(path, stored));
        const QVariantMap read = controller.getQuotaDetailsForUser("acct");
        EXPECT_EQ(read.value("TOTALQUOTASIZE").typeId(), QMetaType::Double);
        EXPECT_DOUBLE_EQ(read.value("TOTALQUOTASIZE").toDouble(), c.expectedTotal);
        EXPECT_DOUBLE_EQ(read.value("USEDQUOTASIZE").toDouble(), c.expectedUsed);
        EXPECT_EQ(read.value("Other"), "kept");
    }

    // No file, a broken one, or a name that is no single path component: exactly two zeros.
    const QVariantMap zeros{{"TOTALQUOTASIZE", 0.0}, {"USEDQUOTASIZE", 0.0}};
    EXPECT_EQ(controller.getQuotaDetailsForUser("nobody-here"), zeros);
    EXPECT_EQ(controller.getQuotaDetailsForUser("../acct"), zeros);
    EXPECT_EQ(AccountQuotaFile::pathForAccount("a/b"), QString());
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a property list");
    broken.close();
    EXPECT_EQ(controller.getQuotaDetailsForUser("acct"), zeros);
}

TEST_F(LegacyJobState, QuotaOfTheScheduledOrContinuousAccount)
{
    const QuotaOfThisProfile quota;
    for (const QString account : {"acct", "sched", "sister"}) {
        const QString path = quota.path(account);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"TOTALQUOTASIZE", double(account.size())}}));
    }
    const auto total = [&] { return controller.getQuotaDetails().value("TOTALQUOTASIZE").toDouble(); };
    auto item = std::make_shared<QuarvelScheduleItem>();
    item->setQuarvelUserName("");
    controller.setGCurrentSchedule(item);
    EXPECT_EQ(total(), 4) << "a schedule item without an account reads the current one";
    item->setQuarvelUserName("sched");
    EXPECT_EQ(total(), 5);
    controller.setGuserName("sister");
    controller.setMISCDPBackupRunning(true);
    EXPECT_EQ(total(), 6);
    EXPECT_EQ(controller.getQuotaDetailsOfNextScheduledUser({}).value("TOTALQUOTASIZE").toDouble(), 4);
}

TEST_F(LegacyJobState, QuotaWriterStoresScrambledTextsAndKeepsOtherEntries)
{
    const QuotaOfThisProfile quota;
    const QString path = quota.path("acct");
    QDir().mkpath(QFileInfo(path).path());

    // The writer the older path's quota checks call. A missing file: the given total as it was
    // given, the used space never below 0.
    ProfileQuotaFiles::updateQuotaDetails({{"TOTALQUOTASIZE", 2048}, {"USEDQUOTASIZE", -1}}, "acct");
    QVariantMap stored = PropertyList::readDictionary(path);
    EXPECT_EQ(stored.value("TOTALQUOTASIZE"), 2048);
    EXPECT_EQ(stored.value("USEDQUOTASIZE"), encryptedString("0.000000"));

    // An existing file keeps its other entries; both values become scrambled "%lf" texts, never
    // the clear number.
    stored.insert("Other", "kept");
    ASSERT_TRUE(PropertyList::write(path, stored));
    ProfileQuotaFiles::updateQuotaDetails({{"TOTALQUOTASIZE", 1024.5}, {"USEDQUOTASIZE", 10}}, "acct");
    stored = PropertyList::readDictionary(path);
    EXPECT_EQ(stored.value("TOTALQUOTASIZE"), encryptedString("1024.500000"));
    EXPECT_EQ(stored.value("USEDQUOTASIZE"), encryptedString("10.000000"));
    EXPECT_EQ(stored.value("Other"), "kept");
    EXPECT_DOUBLE_EQ(controller.getQuotaDetailsForUser("acct").value("TOTALQUOTASIZE").toDouble(), 1024.5);

    // A total given as text that is no number leaves the stored total.
    ProfileQuotaFiles::updateQuotaDetails({{"TOTALQUOTASIZE", "unlimited"}, {"USEDQUOTASIZE", 11}}, "acct");
    EXPECT_EQ(PropertyList::readDictionary(path).value("TOTALQUOTASIZE"), encryptedString("1024.500000"));
}

// ---- Throttle file ----

TEST_F(LegacyJobState, WriterChoosesTheKeyInForceAndWritesBothFilesOnChange)
{
    startServer();
    auto monitor = bound(selfName(), "acct", true);
    job().ScheduleOpType = "ScheduleBackup";
    job().CurrentSchedulerUser = "acct";
    const QString file = throttleFile(false);
    struct Case {
        const char *name;
        bool enabled;
        bool idle;
        QString key;
        QString value;
    };
    const QList<Case> cases{
        {"switch off", false, false, "BandwidthThrottleKey", "10"},
        {"switch on, idle", true, true, "BandwidthThrottleForIdleKey", "20"},
        {"switch on, active", true, false, "BandwidthThrottleAutoPauseKey", "30"},
    };
    int messages = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The account's own entry is used; the top level belongs to an older layout.
        writePreferences({{"BandwidthThrottleKey", 99},
                          {"acct",
                           QVariantMap{{"EnableBandwidthThrottleKey", c.enabled},
                                       {"BandwidthThrottleKey", 10},
                                       {"BandwidthThrottleForIdleKey", 20},
                                       {"BandwidthThrottleAutoPauseKey", 30}}}});
        controller.setMIsSystemInIdleState(c.idle);
        throttleState().bandwidthThrottingValueWriteToFile();
        EXPECT_EQ(job().mCurrentBandWidthKey, c.key);
        EXPECT_EQ(readText(file), c.value);
        EXPECT_EQ(readText(copyOf(file)), c.value);
        EXPECT_EQ(controller.mBandwidthThrottingValue(), c.value + " %");
        ++messages;
        ASSERT_TRUE(pumpUntil([&] { return changeMessages(*monitor).size() == messages; }));
        EXPECT_EQ(changeMessages(*monitor).last(),
                  (QVariantMap{{"type", "Progress"},
                               {"data", QVariantList{c.key, c.value}},
                               {"operation", "ScheduleBackup"},
                               {"State", "BandwidthChanged"},
                               {"UserName", "acct"}}));
    }

    // The same value again, or a paused job: no message, no write.
    throttleState().bandwidthThrottingValueWriteToFile();
    job().isPause = true;
    writePreferences({{"BandwidthThrottleKey", 5}});
    throttleState().bandwidthThrottingValueWriteToFile();
    EXPECT_EQ(readText(file), "30");
    ASSERT_TRUE(drained(*monitor));
    EXPECT_EQ(changeMessages(*monitor).size(), messages);
}

TEST_F(LegacyJobState, ReevaluationFollowsIdleChangesAndLeavesRestoresAlone)
{
    writePreferences({{"EnableBandwidthThrottleKey", true},
                      {"BandwidthThrottleKey", 40},
                      {"BandwidthThrottleForIdleKey", 40},
                      {"BandwidthThrottleAutoPauseKey", 40}});
    BandwidthThrottleState &state = throttleState();
    // A running job is never stopped at its cut-off.
    const auto noStop = [] { ADD_FAILURE() << "a running job stopped"; };

    // Storage-service account: a change between idle and active changes the key and rewrites
    // the file even though both values are equal.
    const QString vorn = throttleFile(true);
    state.updateBandwidthThrottleInfo(noStop);
    EXPECT_EQ(readText(vorn), "<missing>") << "the re-evaluation never makes the file";
    state.bandwidthThrottingValueWriteToFile();
    ASSERT_EQ(job().mCurrentBandWidthKey, "BandwidthThrottleAutoPauseKey");
    QFile::remove(copyOf(vorn));
    controller.setMIsSystemInIdleState(true);
    state.updateBandwidthThrottleInfo(noStop);
    EXPECT_EQ(job().mCurrentBandWidthKey, "BandwidthThrottleForIdleKey");
    EXPECT_EQ(readText(copyOf(vorn)), "40");

    // A restore is never re-evaluated.
    writePreferences({{"BandwidthThrottleKey", 70}});
    job().isRestore = true;
    state.updateBandwidthThrottleInfo(noStop);
    EXPECT_EQ(readText(vorn), "40");
    job().isRestore = false;

    // Another kind of account: its file only, no copy, and the key in force is taken so the
    // change is told once.
    const QString other = throttleFile(false);
    ASSERT_NE(other, vorn);
    ASSERT_TRUE(QFile(other).open(QIODevice::WriteOnly));
    QFile::remove(copyOf(other));
    startServer();
    auto monitor = bound(selfName(), "acct", true);
    state.updateBandwidthThrottleInfo(noStop);
    state.updateBandwidthThrottleInfo(noStop);
    EXPECT_EQ(readText(other), "70");
    EXPECT_FALSE(QFile::exists(copyOf(other)));
    EXPECT_EQ(job().mCurrentBandWidthKey, "BandwidthThrottleKey");
    ASSERT_TRUE(drained(*monitor));
    ASSERT_EQ(changeMessages(*monitor).size(), 1);
    EXPECT_EQ(changeMessages(*monitor).first().value("data"), (QVariantList{"BandwidthThrottleKey", "70"}));
    EXPECT_EQ(state.getThroutingValue(), 70);
}

TEST_F(LegacyJobState, PausedJobStopsWithinHalfAMinuteOfItsCutoffTime)
{
    const QString details = homes.path() + "/alice/.local/share/Quarvel/NotificationDetailsRoot.plist";
    QDir().mkpath(QFileInfo(details).path());
    BandwidthThrottleState &state = throttleState();
    int stops = 0;
    const auto stop = [&] { ++stops; };
    job().isPause = true;
    job().mIsBackupRunning = true;
    const QDate today = QDate::currentDate();
    struct Case {
        QTime cutoff;
        QTime now;
        bool stops;
    };
    const QList<Case> cases{
        {{10, 0, 0}, {10, 0, 0}, true},   {{10, 0, 0}, {10, 0, 59}, true},
        {{10, 0, 0}, {10, 1, 0}, false},  {{10, 0, 0}, {9, 59, 59}, false},
        {{10, 0, 45}, {10, 0, 14}, false}, {{10, 0, 45}, {10, 0, 15}, true},
        {{10, 0, 45}, {11, 0, 45}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.cutoff.toString() + " at " + c.now.toString()).toStdString());
        ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"EnableCutoffTimeKey", true},
                                                             {"CutoffTimeKey", QDateTime(today, c.cutoff)}}));
        state.setClock([&] { return QDateTime(today, c.now); });
        job().mIsCutoffBackup = false;
        const int before = stops;
        state.updateBandwidthThrottleInfo(stop);
        EXPECT_EQ(stops - before, c.stops ? 1 : 0);
        EXPECT_EQ(job().mIsCutoffBackup, c.stops);
        EXPECT_TRUE(job().mEnableCutoffFlag);
    }

    // A local job reads its own pair of keys; switched off, nothing happens.
    job().mIsLocalBackup = true;
    state.setClock([&] { return QDateTime(today, QTime(10, 0, 0)); });
    const int before = stops;
    state.updateBandwidthThrottleInfo(stop);
    EXPECT_FALSE(job().mEnableCutoffFlag);
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"LocalEnableCutoffTimeKey", true},
                                                         {"LocalCutoffTimeKey", QDateTime(today, QTime(10, 0, 0))}}));
    state.updateBandwidthThrottleInfo(stop);
    EXPECT_EQ(stops, before + 1);

}

TEST_F(LegacyJobState, ControlActionsKeepThePerAccountLayout)
{
    const QVariantMap otherAccount{{"BandwidthThrottleKey", 1}};
    writePreferences({{"other", otherAccount},
                      {"acct", QVariantMap{{"BandwidthThrottleKey", 60}, {"BandwidthThrottleForIdleKey", 25}}}});
    BandwidthThrottleState &state = throttleState();
    const QString file = throttleFile(false);

    state.enableBandwidthThroutingCheckBox(true);
    EXPECT_EQ(state.getThroutingValue(), 25);
    state.getSliderValue(35);
    QVariantMap stored = PropertyList::readDictionary(controller.applicationFilePathDaemonPreference());
    EXPECT_EQ(stored.value("other"), otherAccount);
    EXPECT_EQ(stored.value("acct").toMap(),
              (QVariantMap{{"EnableBandwidthThrottleKey", true},
                           {"BandwidthThrottleKey", 60},
                           {"BandwidthThrottleForIdleKey", 35}}));
    EXPECT_FALSE(stored.contains("EnableBandwidthThrottleKey"));
    EXPECT_EQ(readText(file), "0") << "the active-use value of the account is not set";

    state.enableBandwidthThroutingCheckBox(false);
    EXPECT_EQ(state.getThroutingValue(), 60);
    EXPECT_EQ(readText(file), "60");
    EXPECT_TRUE(state.controls().autoPauseHintHidden);
}
