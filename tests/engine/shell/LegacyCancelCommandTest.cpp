// The cancel-backup command over the controller's own transfer driver.
#include "tests/support/QtPrinters.h"

#include "engine/driver/DriverState.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/shell/LegacyCancelCommand.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Recorder {
    QStringList calls;
    QString session;
    QString summary;
    QList<QVariantMap> sent;
    QList<long> tags;
    std::vector<std::chrono::milliseconds> delays;
    QList<QVariantMap> schedulerRecords;
    QSet<int> running;
    QString console;
    int accountType = 0;

    LegacyCancelCommand::Hooks hooks()
    {
        LegacyCancelCommand::Hooks h;
        h.consoleProfile = [this] { return console; };
        h.account = [] { return QStringLiteral("ann@example.com"); };
        h.accountType = [this](const QString &) { return accountType; };
        h.stopOnlineEnumeration = [this](const QString &p, const QString &a) {
            calls << QStringLiteral("stopEnumeration %1 %2").arg(p, a);
        };
        h.send = [this](const QVariantMap &m, long tag, const QString &p) {
            sent << m;
            tags << tag;
            calls << QStringLiteral("send to \"%1\"").arg(p);
        };
        h.sessionLog = [this](const QString &t) { session += t; };
        h.summaryLog = [this](const QString &t) { summary += t; };
        h.closeProgressWindow = [this] { calls << QStringLiteral("close"); };
        h.engineRunning = [this](int e) { return running.contains(e); };
        h.stopEngine = [this](int e) { calls << QStringLiteral("stopEngine %1").arg(e); };
        h.cancelRestoreSearch = [this] { calls << QStringLiteral("cancelSearch"); };
        h.stopRSyncOperation = [this] { calls << QStringLiteral("stopRSync"); };
        h.stopDedupUploadAndResetDB = [this] { calls << QStringLiteral("dedupReset"); };
        h.cleanDedupStatusInBackground = [this] { calls << QStringLiteral("dedupClean"); };
        h.stopProgressChannel = [this](const QString &o, const QString &t, const QString &p, const QString &a) {
            calls << QStringLiteral("progress %1 %2 %3 %4").arg(o, t, p, a);
        };
        h.later = [this](std::chrono::milliseconds d, std::function<void()> then) {
            delays.push_back(d);
            then();
        };
        h.updateScheduler = [this](const QVariantMap &r) { schedulerRecords << r; };
        return h;
    }
};

} // namespace

TEST(LegacyCancelCommand, WordsOfEachCause)
{
    using C = LegacyCancelCommand::Causes;
    struct Case {
        const char *what;
        QVariant reason;
        C causes;
        QString session;
        QString summary;
    };
    const QString user = QStringLiteral("Backup operation cancelled by the user");
    const QString verify = QStringLiteral("Unable to continue the backup operation. Reason : Backup operation cancelled "
                                          "since user clicked on Verify Now button .");
    const QString exclude = QStringLiteral("Unable to continue the backup operation. Reason : Backup operation "
                                           "cancelled since exclude settings are modified.");
    const QString changed = QStringLiteral("Backup operation cancelled since backup set is changed during on going backup");
    const QString ejected = QStringLiteral("\nBackup failed since the selected disk for local backup was ejected. Kindly "
                                           "load the disk again to continue backups.\n");
    const QString restore = QStringLiteral("\nRestore operation cancelled by the user");
    const std::vector<Case> cases = {
        {"by the user", QVariant(), C{}, "\n" + user, user + "\n"},
        {"a text reason stands as it is", QStringLiteral("Stopped: disk full"), C{false, true, false, true, true},
         "Stopped: disk full", "Stopped: disk full"},
        {"disk ejected", QVariant(), C{false, false, true}, ejected, ejected},
        {"verify now", QVariant(), C{false, true, true, true, true}, "\n" + verify, verify + "\n"},
        {"exclusions changed", QVariant(), C{false, true, false, false, true}, "\n" + exclude, exclude + "\n"},
        {"set changed", QVariant(), C{false, true}, "\n" + changed, changed + "\n"},
        {"a restore ignores a text reason", QStringLiteral("x"), C{true}, restore, restore + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto texts = LegacyCancelCommand::cancelTexts(c.reason, c.causes);
        EXPECT_EQ(texts.session, c.session);
        EXPECT_EQ(texts.summary, c.summary);
    }
}

// A running scheduled backup: both engines stop, the monitors are told, the console gets the final
// item and, 8 seconds later, the scheduler change; the state is left cancelled.
TEST(LegacyCancelCommand, StopsARunningScheduledBackupAndTellsEveryone)
{
    DriverState state;
    auto item = std::make_shared<QuarvelScheduleItem>();
    item->setProfileName(QStringLiteral("ann"));
    state.gCurrentSchedule = item;
    state.shouldStartEngineTwo = true;
    state.isPause = true;
    state.mRetryCountEngine1 = 3;
    Recorder r;
    r.running = {1, 2};
    r.console = QStringLiteral("bob");
    LegacyCancelCommand command(state, r.hooks());
    EXPECT_EQ(command.commandProfile(), "ann") << "the schedule's profile before the console user";

    command.cancelBackupProcess(QVariant());
    EXPECT_EQ(r.sent.value(0), (QVariantMap{{"type", "SetResumeState"}, {"data", QVariantMap{{"message", ""}}}}));
    EXPECT_EQ(r.tags.value(0), 8L);
    EXPECT_TRUE(r.calls.contains("send to \"\"")) << "every monitor";
    EXPECT_TRUE(r.calls.contains("stopEnumeration ann ann@example.com"));
    EXPECT_TRUE(r.calls.contains("stopEngine 1"));
    EXPECT_TRUE(r.calls.contains("stopEngine 2"));
    EXPECT_FALSE(r.calls.contains("stopRSync")) << "engines still run: they end the job";
    EXPECT_EQ(r.calls.count("close"), 2) << "once for the cancel, once for the retries";
    EXPECT_TRUE(r.calls.contains("progress Backup 2 ann ann@example.com"));
    EXPECT_EQ(r.session, "\nBackup operation cancelled by the user");
    EXPECT_EQ(r.summary, "Backup operation cancelled by the user\n");
    ASSERT_EQ(r.delays.size(), 1u);
    EXPECT_EQ(r.delays[0], std::chrono::milliseconds(8000));
    EXPECT_EQ(r.schedulerRecords.value(0), (QVariantMap{{"BackupType", "online"},
                                                        {"UserName", "ann@example.com"},
                                                        {"ChannelType", "Scheduler"},
                                                        {"Profile", "ann"}}));
    EXPECT_TRUE(state.mIsBackupCancel);
    EXPECT_FALSE(state.isPause);
    EXPECT_EQ(state.mRetryCountEngine1, 0);
    EXPECT_TRUE(state.mFilesEnumerationDone);
}

// Nothing runs: the cancel clears the job's flags itself and stops what may be left; a dedup
// account's upload is reset; with no profile at all no item or scheduler change is sent.
TEST(LegacyCancelCommand, NothingRunningAndNoProfile)
{
    DriverState state;
    state.mIsBackupRunning = true;
    state.mEngineOneRetryFlag = true;
    state.mISCDPBackupRunning = true;
    Recorder r;
    r.accountType = 1;
    LegacyCancelCommand command(state, r.hooks());
    command.cancelBackupProcess(QStringLiteral("Reason given"));
    EXPECT_EQ(r.session, "Reason given");
    EXPECT_EQ(r.summary, "Reason given");
    EXPECT_TRUE(r.calls.contains("stopRSync"));
    EXPECT_TRUE(r.calls.contains("dedupReset"));
    EXPECT_FALSE(r.calls.contains("stopEngine 2")) << "engine two was never to start";
    EXPECT_FALSE(r.calls.join('|').contains("stopEnumeration")) << "only storage accounts enumerate online";
    EXPECT_FALSE(r.calls.join('|').contains("progress"));
    EXPECT_TRUE(r.schedulerRecords.isEmpty());
    EXPECT_FALSE(state.mIsBackupRunning);
    EXPECT_FALSE(state.mEngineOneRetryFlag);
    EXPECT_FALSE(state.mISCDPBackupRunning);
    EXPECT_TRUE(state.mIsBackupCancel) << "set again after the clearing";
}

// A restore: its unfinished search is cancelled once, the rsync engine stopped, the final item is a
// restore's and no scheduler change follows.
TEST(LegacyCancelCommand, ARestoreCancelsItsSearch)
{
    DriverState state;
    state.isRestore = true;
    state.isSearchFinished = false;
    state.mFolderSetForRelativeRestore = {"/a"};
    Recorder r;
    r.console = QStringLiteral("ann");
    LegacyCancelCommand command(state, r.hooks());
    command.cancelBackupProcess(QVariant());
    EXPECT_EQ(r.calls.count("cancelSearch"), 1);
    EXPECT_GE(r.calls.count("stopRSync"), 1);
    EXPECT_TRUE(r.calls.contains("progress Restore 4 ann ann@example.com"));
    EXPECT_TRUE(r.schedulerRecords.isEmpty());
    EXPECT_EQ(r.session, "\nRestore operation cancelled by the user");
    EXPECT_TRUE(state.isSearchFinished);
    EXPECT_TRUE(state.mFolderSetForRelativeRestore.isEmpty());
}

// A cancel explained by a changed backup set uses that cause once; the next cancel is the user's.
TEST(LegacyCancelCommand, ACauseExplainsOneCancel)
{
    DriverState state;
    Recorder r;
    r.console = QStringLiteral("ann");
    LegacyCancelCommand command(state, r.hooks());
    command.setBackupSetChanged(true);
    command.setExcludeSettingsModified(true);
    command.cancelBackupProcess(QVariant());
    EXPECT_TRUE(r.session.contains("exclude settings are modified"));
    r.session.clear();
    command.cancelBackupProcess(QVariant());
    EXPECT_EQ(r.session, "\nBackup operation cancelled by the user");
}
