#include "monitor/windows/DisplayController.h"
#include "monitor/windows/DisplayWindow.h"
#include "monitor/windows/StatusWindowRules.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/scheduler/ScheduleNotificationSettings.h"
#include "common/ui/QVLevelIndicator.h"
#include "monitor/views/PercentBarView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QCursor>

#include <gtest/gtest.h>

#include <memory>

namespace Rules = StatusWindowRules;

namespace {

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "monitor_windows_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

QString configured(const char *key, const QString &account = QString())
{
    const QString value = ZPLocalizedString(QLatin1String(key));
    return StandardPath::standardize(account.isNull() ? value : StringFormat::format(value, {account}));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

const QString kAccount = QStringLiteral("alice");

class StatusWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Monitor);
        reloadZPLocalizedStringTable();
        DisplayHost host;
        host.sendData = [this](const QVariantMap &message, int) { sent << message; };
        host.isVornUser = [](const QString &) { return true; };
        host.openUrl = [this](const QUrl &url) {
            opened << url;
            return openSucceeds;
        };
        host.consoleUser = QStringLiteral("tester");
        host.fetchQuota = [this](const QString &account, bool privateCloud) {
            quotaAsked << account + (privateCloud ? QStringLiteral(" (private cloud)") : QString());
        };
        host.trayGeometry = [this] { return tray; };
        host.notesOnScreen = [this] { return notesOnScreen; };
        display = std::make_unique<DisplayController>(host);
    }
    void TearDown() override
    {
        display.reset();
        bundle.reset();
        reloadZPLocalizedStringTable();
    }
    // Runs the queued work of one notification.
    void notify(bool showNow, const QVariantMap &data, bool business = false)
    {
        bool done = false;
        const auto connection = QObject::connect(display.get(), &DisplayController::statusUpdated, [&] { done = true; });
        display->displayDesktopNotfn(showNow, business, data);
        EXPECT_FALSE(done) << "the work is queued";
        QCoreApplication::processEvents();
        QObject::disconnect(connection);
        ASSERT_TRUE(done);
    }
    QString text(const char *name) const { return display->label(QLatin1String(name))->text(); }
    QWidget *part(const char *name) const { return display->section(QLatin1String(name)); }

    std::unique_ptr<TestBundle> bundle;
    std::unique_ptr<DisplayController> display;
    QRect tray; // where the panel shows the tray icon
    bool notesOnScreen = false; // one of the monitor's desktop notes is showing
    QList<QVariantMap> sent;
    QList<QUrl> opened;
    QStringList quotaAsked;
    bool openSucceeds = true;
};

} // namespace

TEST(StatusWindowRulesTest, LinesTitlesAndBanner)
{
    EXPECT_EQ(Rules::calculateTotalLinesFromText(QStringLiteral("one\n\ntwo")), 3);
    EXPECT_EQ(Rules::calculateTotalLinesFromText(QString(71, QLatin1Char('x'))), 2);
    EXPECT_EQ(Rules::calculateTotalLinesFromText(QString(70, QLatin1Char('x'))), 1);
    EXPECT_EQ(Rules::calculateTotalLinesFromText(QString()), 1);
    const Rules::NextJobHeights heights = Rules::nextJobHeightsForError(
        Rules::calculateTotalLinesFromText(QString(150, QLatin1Char('e'))));
    EXPECT_EQ(heights.section, 69);
    EXPECT_EQ(heights.label, 54);

    EXPECT_EQ(Rules::buttonTitle(QStringLiteral("fifteen chars!!")), QStringLiteral("fifteen chars!!"));
    EXPECT_EQ(Rules::buttonTitle(QStringLiteral("sixteen chars!!!")), QStringLiteral("sixteen chars!!..."));

    const QVariantMap ninety{{QStringLiteral("PercentageQuota"), 90}, {QStringLiteral("TotalQuota"), QStringLiteral("5 GB")}};
    EXPECT_EQ(Rules::bannerTexts(ninety, false).first, QStringLiteral("You have utilized the allocated storage space."));
    QVariantMap personal = ninety;
    personal.insert(QStringLiteral("AccountType"), QStringLiteral("Personal"));
    EXPECT_EQ(Rules::bannerTexts(personal, false).first,
              QStringLiteral("Your Mac data is only protected up to 5 GB"));
    personal.insert(QStringLiteral("ErrorMessage"), QStringLiteral("Backup stopped: quota limit reached"));
    EXPECT_EQ(Rules::bannerTexts(personal, false).second, QStringLiteral("For further backups, upgrade your account."));

    const Rules::QuotaFigures half = Rules::quotaFigures(QStringLiteral("536870912"), QStringLiteral("1073741824"));
    EXPECT_EQ(half.percent, 50);
    EXPECT_DOUBLE_EQ(half.usedMiB, 512);
}

TEST_F(StatusWindow, CountsSectionClosesTheFailureGap)
{
    notify(false, {{QStringLiteral("Username"), kAccount},
                   {QStringLiteral("SuccessCount"), QStringLiteral("12")},
                   {QStringLiteral("FailureCount"), QStringLiteral("0")},
                   {QStringLiteral("TotalCount"), QStringLiteral("12")},
                   {QStringLiteral("UsedQuota"), QStringLiteral("1.00 GB")},
                   {QStringLiteral("TotalQuota"), QStringLiteral("5.00 GB")},
                   {QStringLiteral("PercentageQuota"), 20},
                   {QStringLiteral("NextScheduledItem"), QStringLiteral("Dec 16, 2026 20:00")}});
    EXPECT_TRUE(display->statusWindow()->isVisible());
    EXPECT_FALSE(part("backupStatusView")->isHidden());
    EXPECT_TRUE(part("mNextJobDetailsAndAccountCancelView")->isHidden());
    EXPECT_TRUE(display->label(QStringLiteral("FailureFileCountLabel"))->isHidden());
    // Shorter by the failure line + 20 and by the hidden re-activation line (the next-job line may
    // wrap and take more: see AWrappedNextJobLineOverlapsNothing).
    EXPECT_GE(part("backupStatusView")->height(), 170 - 17 - 20 - 13);
    EXPECT_EQ(text("statusTitleTextField"), QStringLiteral("Backup status"));
    EXPECT_EQ(text("SuccessFileCountNumberLabel"), QStringLiteral("12"));
    EXPECT_EQ(text("mNextJobLabel"), QStringLiteral("Your next scheduled job will start on Dec 16, 2026 20:00"));
    EXPECT_EQ(text("mQuotaLabel"), QStringLiteral("1.00 GB of 5.00 GB used"));
    EXPECT_EQ(display->quotaInd()->percentage(), 20u);
    EXPECT_TRUE(part("mSyncStatusView")->isHidden()) << "no sync status: no sync section";
    // The fixed part, the banner and the counts.
    EXPECT_EQ(display->statusWindow()->height(), 85 + 70 + part("backupStatusView")->height());
    EXPECT_EQ(display->statusWindow()->y(), 0) << "top right corner";

    // A restore with failures.
    notify(false, {{QStringLiteral("Username"), kAccount},
                   {QStringLiteral("ScheduledType"), QStringLiteral("Restore")},
                   {QStringLiteral("FailureCount"), QStringLiteral("3")},
                   {QStringLiteral("UsedQuota"), QStringLiteral("0 bytes")}});
    EXPECT_EQ(text("statusTitleTextField"), QStringLiteral("Restore Status"));
    EXPECT_EQ(text("FailureFileCountLabel"), QStringLiteral("Files failed to restore:"));
    EXPECT_FALSE(display->label(QStringLiteral("FailureFileCountLabel"))->isHidden());
    EXPECT_FALSE(display->fetchQuotaButton()->isHidden()) << "a quota of 0 bytes is still to be calculated";
}

TEST_F(StatusWindow, ErrorsSizeTheNextJobSectionAndStatesReplaceTheText)
{
    const QString error(150, QLatin1Char('e'));
    notify(false, {{QStringLiteral("Username"), kAccount}, {QStringLiteral("ErrorMessage"), error}});
    EXPECT_TRUE(part("backupStatusView")->isHidden());
    EXPECT_EQ(part("mNextJobDetailsAndAccountCancelView")->height(), 69);
    EXPECT_EQ(display->label(QStringLiteral("mNextJobLabel"))->height(), 54);
    EXPECT_EQ(text("mNextJobLabel"), error);

    // Every scheduled job disabled; then a status message wins over everything.
    writeFile(configured("SchedulerStatusInfoPath"), "0");
    notify(true, {{QStringLiteral("Username"), kAccount}});
    EXPECT_EQ(text("mNextJobLabel"), QStringLiteral("You have disabled all scheduled jobs."));
    notify(true, {{QStringLiteral("Username"), kAccount}, {QStringLiteral("StatusMessage"), QStringLiteral("Busy")}});
    EXPECT_EQ(text("mNextJobLabel"), QStringLiteral("Busy"));

    // A cancelled account keeps its marker and offers re-activation, on a business layout.
    notify(true, {{QStringLiteral("Username"), kAccount}, {QStringLiteral("shouldDisplayUpgrade"), true}});
    EXPECT_TRUE(QFile::exists(configured("CancelledAccountInfoPath", kAccount)));
    EXPECT_TRUE(part("upgradeView")->isHidden());
    EXPECT_TRUE(text("accountCancelLabel").contains(QStringLiteral("reactivationRequest?user=alice")));
    QFile::remove(configured("SchedulerStatusInfoPath"));
    notify(true, {{QStringLiteral("Username"), kAccount}});
    EXPECT_EQ(text("mNextJobLabel"), QStringLiteral("Your account has been canceled.")) << "the marker stays";
}

// The next-job line wraps when the date or the message is long: it then takes the room it needs,
// and the count lines above it, the re-activation line below it and the window's sections never
// overlap it.
TEST_F(StatusWindow, AWrappedNextJobLineOverlapsNothing)
{
    const QString longDate = QStringLiteral("Wednesday, December 16, 2026 at 8:00:00 PM Central European Standard Time");
    const QString longError = QStringLiteral("The backup could not reach the server: the connection timed out after "
                                             "several attempts, and the next try is at the next scheduled time.");
    struct Case {
        const char *name;
        bool showNow;
        QVariantMap data;
    };
    const QVariantMap counts{{QStringLiteral("Username"), kAccount},
                             {QStringLiteral("TotalCount"), QStringLiteral("12")},
                             {QStringLiteral("SuccessCount"), QStringLiteral("2")},
                             {QStringLiteral("SyncFileCount"), QStringLiteral("10")},
                             {QStringLiteral("NextScheduledItem"), longDate}};
    QVariantMap failures = counts;
    failures.insert(QStringLiteral("FailureCount"), QStringLiteral("4"));
    QVariantMap cancelled = counts;
    cancelled.insert(QStringLiteral("shouldDisplayUpgrade"), true);
    QVariantMap shortLine = counts;
    shortLine.remove(QStringLiteral("NextScheduledItem"));
    // A line that does not wrap leaves the counts section at its usual height.
    notify(false, shortLine);
    ASSERT_LT(display->label(QStringLiteral("mNextJobLabel"))->heightForWidth(300),
              2 * display->label(QStringLiteral("mNextJobLabel"))->fontMetrics().lineSpacing())
        << "one line";
    EXPECT_EQ(part("backupStatusView")->height(), 170 - 17 - 20 - 13);
    const Case cases[] = {
        {"counts, short line", false, shortLine},
        {"counts, wrapped line", false, counts},
        {"counts with failures", false, failures},
        {"counts of a cancelled account", false, cancelled},
        {"next job only", true, counts},
        {"next job only, cancelled", true, cancelled},
        {"wrapped error", false, {{QStringLiteral("Username"), kAccount}, {QStringLiteral("ErrorMessage"), longError}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notify(c.showNow, c.data);
        QWidget *window = display->statusWindow();
        QLabel *line = display->label(QStringLiteral("mNextJobLabel"));
        QWidget *holder = line->parentWidget();
        ASSERT_FALSE(holder->isHidden());
        ASSERT_GT(line->heightForWidth(line->width()), 0);
        EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "the wrapped text is cut";
        for (QLabel *other : holder->findChildren<QLabel *>()) {
            if (other == line || other->isHidden())
                continue;
            EXPECT_FALSE(other->geometry().intersects(line->geometry()))
                << other->objectName().toStdString() << " overlaps the next-job line";
            EXPECT_LE(other->geometry().bottom(), holder->height()) << other->objectName().toStdString();
        }
        EXPECT_LE(line->geometry().bottom(), holder->height()) << "the line runs out of its section";
        // The sections follow one another down the window and end inside it.
        int bottom = 0;
        for (const char *name : {"header", "upgradeView", "backupStatusView", "mNextJobDetailsAndAccountCancelView"}) {
            QWidget *section = part(name);
            if (section->isHidden())
                continue;
            EXPECT_GE(section->y(), bottom) << name;
            bottom = section->geometry().bottom() + 1;
        }
        EXPECT_LE(bottom, window->height());
    }
}

TEST_F(StatusWindow, SilentSyncUpdatesAndTheDontShowBox)
{
    notify(true, {{QStringLiteral("Username"), kAccount}, {QStringLiteral("SyncStatus"), QStringLiteral("Syncing\nmore")}});
    ASSERT_FALSE(part("mSyncStatusView")->isHidden());
    EXPECT_EQ(text("mSyncStatusLabel"), QStringLiteral("Syncing"));
    const int withSync = display->statusWindow()->height();
    display->statusWindow()->hide();
    // Turning sync off hides the section without popping the window up.
    notify(false, {{QStringLiteral("SyncStatus"), QStringLiteral("DisableSync")}, {QStringLiteral("ShouldForceHide"), QStringLiteral("YES")}});
    EXPECT_TRUE(part("mSyncStatusView")->isHidden());
    EXPECT_FALSE(display->statusWindow()->isVisible());
    EXPECT_EQ(display->statusWindow()->height(), withSync - 40);

    // "Don't show again", checked when the window goes: the details file records it (made when
    // missing) and the engine hears of the change.
    notify(true, {{QStringLiteral("Username"), kAccount}, {QStringLiteral("ShowDisableOption"), true}});
    ASSERT_TRUE(display->dontshowNotificationBtn()->isVisible());
    display->dontshowNotificationBtn()->setChecked(true);
    display->statusWindow()->hide();
    const QString details = ScheduleNotificationSettings::notificationDetailsPath(kAccount);
    EXPECT_EQ(PropertyList::readDictionary(details).value(QStringLiteral("desktopNotfnState")).toInt(), 0);
    EXPECT_TRUE(PropertyList::readDictionary(details).contains(QStringLiteral("desktopNotfnState")));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).value(QStringLiteral("data")).toMap().value(QStringLiteral("ChannelType")), QStringLiteral("Scheduler"));
    EXPECT_FALSE(sent.at(1).value(QStringLiteral("data")).toMap().contains(QStringLiteral("ChannelType")));
}

TEST_F(StatusWindow, QuotaResults)
{
    notify(true, {{QStringLiteral("Username"), kAccount}});
    const auto bytes = [](double mib) { return QString::asprintf("%f", mib * 1048576.0); };
    // Nothing used yet: the line asks for a calculation.
    display->VornQuotaCalculationDidFinishSuccessfully({{QStringLiteral("usedquota"), QStringLiteral("0")},
                                                        {QStringLiteral("totalquota"), bytes(1024)}});
    EXPECT_FALSE(display->fetchQuotaButton()->isHidden());
    EXPECT_TRUE(display->quotaInd()->isHidden());

    writeFile(configured("LastUserLoginDetailsFilePath"), QByteArray());
    PropertyList::write(configured("LastUserLoginDetailsFilePath"), QVariantMap{{QStringLiteral("AccountPlanType"), QStringLiteral("Pro")}});
    display->VornQuotaCalculationDidFinishSuccessfully({{QStringLiteral("usedquota"), bytes(512)},
                                                        {QStringLiteral("totalquota"), bytes(1024)}});
    EXPECT_TRUE(display->fetchQuotaButton()->isHidden());
    EXPECT_EQ(text("mQuotaLabel"), QStringLiteral("512 MB of 1 GB used"));
    EXPECT_EQ(display->quotaInd()->percentage(), 50u);
    const QVariantMap stored = PropertyList::readDictionary(configured("UserDetailsPath", kAccount));
    EXPECT_EQ(decryptedString(stored.value(QStringLiteral("USEDQUOTASIZE")).toString()), QStringLiteral("512.000000"));

    // The unlimited flag shows the used space alone and leaves the bar.
    writeFile(configured("AccountTypeFilePath", kAccount), "true");
    display->VornQuotaCalculationDidFinishSuccessfully({{QStringLiteral("usedquota"), bytes(100)},
                                                        {QStringLiteral("totalquota"), bytes(1024)}});
    EXPECT_TRUE(text("mQuotaLabel").startsWith(QStringLiteral("Used space: ")));
    EXPECT_EQ(display->quotaInd()->percentage(), 50u);

    // A negative used size is stored as 0; a total of 0 is not stored at all.
    EXPECT_TRUE(display->updateQuotaDetails({{QStringLiteral("USEDQUOTASIZE"), QStringLiteral("-4")},
                                             {QStringLiteral("TOTALQUOTASIZE"), QStringLiteral("10")}},
                                            QStringLiteral("bob")));
    EXPECT_EQ(decryptedString(PropertyList::readDictionary(configured("UserDetailsPath", QStringLiteral("bob")))
                                  .value(QStringLiteral("USEDQUOTASIZE"))
                                  .toString()),
              QStringLiteral("0.000000"));
    EXPECT_FALSE(display->updateQuotaDetails({{QStringLiteral("TOTALQUOTASIZE"), 0.0}}, QStringLiteral("carol")));
    EXPECT_FALSE(QFile::exists(configured("UserDetailsPath", QStringLiteral("carol"))));

    // An answer without a total: the file the engine keeps after a backup, which knows no total
    // either and counts only what the backups sent, takes the answer's used space.
    const QString engineFile = configured("UserDetailsPath", QStringLiteral("dave"));
    QDir().mkpath(QFileInfo(engineFile).absolutePath());
    ASSERT_TRUE(PropertyList::write(
        engineFile, QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), encryptedString("0.000000")},
                                {QStringLiteral("USEDQUOTASIZE"), encryptedString("20.570000")}}));
    EXPECT_TRUE(display->updateQuotaDetails(
        {{QStringLiteral("USEDQUOTASIZE"), 919.62}, {QStringLiteral("TOTALQUOTASIZE"), 0.0}},
        QStringLiteral("dave")));
    const QVariantMap followed = PropertyList::readDictionary(engineFile);
    EXPECT_EQ(decryptedString(followed.value(QStringLiteral("USEDQUOTASIZE")).toString()),
              QStringLiteral("919.620000"));
    EXPECT_EQ(decryptedString(followed.value(QStringLiteral("TOTALQUOTASIZE")).toString()),
              QStringLiteral("0.000000"));
}

TEST_F(StatusWindow, SessionLogsNewestFirstOpenedAndDeleted)
{
    const QString folder = configured("SessionLogsNewFolderPath");
    writeFile(folder + QStringLiteral("/.hidden 12-01-2026-10-00-00"), "x");
    display->didClickViewLogs();
    EXPECT_TRUE(display->sessionLogs().isEmpty());
    EXPECT_TRUE(display->sessionLogTableView()->selectedRanges().isEmpty());

    writeFile(folder + QStringLiteral("/Backup 12-01-2026-10-00-00"), "old");
    writeFile(folder + QStringLiteral("/Restore 12-03-2026-09-30"), "middle");
    writeFile(folder + QStringLiteral("/Backup 12-14-2026-08-00-05"), "new");
    writeFile(folder + QStringLiteral("/Stray"), "no date");
    // The status window's link opens the list.
    auto *viewLogs = display->statusWindow()->findChild<QPushButton *>(QStringLiteral("viewLogsButton"));
    ASSERT_TRUE(viewLogs);
    QTest::mouseClick(viewLogs, Qt::LeftButton);
    ASSERT_TRUE(display->sessionLogWindow()->isVisible());
    EXPECT_EQ(display->sessionLogTableView()->rowCount(), 4);
    const QList<DisplayController::SessionLog> logs = display->sessionLogs();
    ASSERT_EQ(logs.size(), 4);
    EXPECT_EQ(logs.at(0).startTime, QDateTime(QDate(2026, 12, 14), QTime(8, 0, 5)));
    EXPECT_EQ(logs.at(1).description, QStringLiteral("Restore"));
    EXPECT_EQ(logs.at(1).startTime, QDateTime(QDate(2026, 12, 3), QTime(9, 30)));
    EXPECT_EQ(logs.at(3).description, QStringLiteral("Stray"));

    // The desktop cannot open it: the built-in viewer shows it.
    openSucceeds = false;
    display->sessionLogTableView()->selectRow(0);
    display->openSelectedSessionLogs();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(logs.at(0).filePath));
    ASSERT_TRUE(display->logViewer());
    EXPECT_EQ(display->logViewer()->toPlainText(), QStringLiteral("new"));

    display->sessionLogTableView()->setSelectionMode(QAbstractItemView::MultiSelection);
    display->sessionLogTableView()->clearSelection();
    for (const int row : {0, 1, 2})
        display->sessionLogTableView()->selectRow(row);
    display->deleteSelectedSessionLogs();
    for (int row = 0; row < 3; ++row)
        EXPECT_FALSE(QFile::exists(logs.at(row).filePath)) << row;
    EXPECT_EQ(display->sessionLogs().size(), 1);
}

// An account that reports a total of 0 has no limit known: each quota line shows the used space
// alone and no fill bar, never "of 0 bytes" or "0 %".
TEST_F(StatusWindow, AQuotaTotalOfZeroShowsTheUsedSpaceAlone)
{
    notify(false, {{QStringLiteral("Username"), kAccount},
                   {QStringLiteral("UsedQuota"), QStringLiteral("303.88 KB")},
                   {QStringLiteral("TotalQuota"), QStringLiteral("0 bytes")},
                   {QStringLiteral("PercentageQuota"), 0}});
    EXPECT_EQ(text("mQuotaLabel"), QStringLiteral("Used space: 303.88 KB"));
    EXPECT_TRUE(display->quotaInd()->isHidden());

    writeFile(configured("LastUserLoginDetailsFilePath"), QByteArray());
    PropertyList::write(configured("LastUserLoginDetailsFilePath"), QVariantMap{{QStringLiteral("AccountPlanType"), QStringLiteral("Pro")}});
    display->VornQuotaCalculationDidFinishSuccessfully({{QStringLiteral("usedquota"), QString::asprintf("%f", 3 * 1048576.0)},
                                                        {QStringLiteral("totalquota"), QStringLiteral("0")}});
    EXPECT_EQ(text("mQuotaLabel"), QStringLiteral("Used space: 3 MB"));
    EXPECT_TRUE(display->quotaInd()->isHidden());

    display->displayDesktopNotificationWithData({{QStringLiteral("Username"), kAccount},
                                                 {QStringLiteral("UsedQuota"), QStringLiteral("303.88 KB")},
                                                 {QStringLiteral("TotalQuota"), QStringLiteral("0 bytes")},
                                                 {QStringLiteral("PercentageQuota"), QStringLiteral("0")}});
    EXPECT_EQ(text("quotaText"), QStringLiteral("Used space: 303.88 KB"));
    EXPECT_TRUE(display->promotionWindow()->findChild<QWidget *>(QStringLiteral("quotaLevelIndicator"))->isHidden());
}

// The panel of the sign-in's figures is as wide as the status window, and its lines show whole.
TEST_F(StatusWindow, TheSignInPanelKeepsItsWidthAndItsLinesWhole)
{
    display->displayDesktopNotificationWithData({{QStringLiteral("Username"), QStringLiteral("demo@example.com")},
                                                 {QStringLiteral("UsedQuota"), QStringLiteral("0 bytes")},
                                                 {QStringLiteral("TotalQuota"), QStringLiteral("0 bytes")},
                                                 {QStringLiteral("PercentageQuota"), QStringLiteral("0")}});
    QWidget *panel = display->promotionWindow();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->width(), 340);
    for (const char *name : {"usernameTextField", "quotaText"}) {
        const QLabel *line = display->label(QLatin1String(name));
        SCOPED_TRACE(name);
        EXPECT_GE(line->x(), 0);
        EXPECT_LE(line->geometry().right(), panel->width());
        EXPECT_GE(line->width(), line->fontMetrics().horizontalAdvance(line->text())) << line->text().toStdString();
    }
}

// After a sign-out neither panel still shows the account and its figures.
TEST_F(StatusWindow, SigningOutClosesThePanelsOfTheAccount)
{
    notify(true, {{QStringLiteral("Username"), kAccount}, {QStringLiteral("UsedQuota"), QStringLiteral("3 MB")}});
    ASSERT_TRUE(display->statusWindow()->isVisible());
    display->closeAccountWindows();
    EXPECT_FALSE(display->statusWindow()->isVisible());
    display->displayDesktopNotificationWithData({{QStringLiteral("Username"), kAccount},
                                                 {QStringLiteral("UsedQuota"), QStringLiteral("3 MB")}});
    ASSERT_TRUE(display->promotionWindow()->isVisible());
    display->closeAccountWindows();
    EXPECT_FALSE(display->promotionWindow()->isVisible());
    // A status window that waited for the desktop's notes does not come after the sign-out either.
    notesOnScreen = true;
    notify(false, {{QStringLiteral("Username"), kAccount}, {QStringLiteral("UsedQuota"), QStringLiteral("3 MB")}});
    display->closeAccountWindows();
    display->notesGone();
    EXPECT_FALSE(display->statusWindow()->isVisible());
}

// The upgrade banner of a storage-service plan never claims protection up to a total nobody knows;
// a full account still hears it is full.
TEST_F(StatusWindow, TheBannerClaimsNoLimitForAnUnknownTotal)
{
    struct Case {
        const char *total;
        const char *error;
        bool shown;
        const char *first;
    };
    const Case cases[] = {
        {"5 GB", "", true, "Your Mac data is only protected up to 5 GB"},
        {"0 bytes", "", false, ""},
        {"0.0 bytes", "", false, ""},
        {"0 bytes", "Backup stopped: quota limit reached", true,
         "You have utilized the allocated storage space."},
    };
    for (const Case &c : cases) {
        QVariantMap data{{QStringLiteral("Username"), kAccount},
                         {QStringLiteral("AccountType"), QStringLiteral("Pro")},
                         {QStringLiteral("UsedQuota"), QStringLiteral("303.88 KB")},
                         {QStringLiteral("TotalQuota"), QLatin1String(c.total)},
                         {QStringLiteral("PercentageQuota"), 0}};
        if (*c.error)
            data.insert(QStringLiteral("ErrorMessage"), QLatin1String(c.error));
        notify(false, data);
        display->statusWindow()->show();
        EXPECT_EQ(part("upgradeView")->isVisible(), c.shown) << c.total << c.error;
        if (c.shown)
            EXPECT_EQ(text("mQuotaPercentLabel"), QLatin1String(c.first));
        else
            EXPECT_FALSE(text("mQuotaPercentLabel").contains(QLatin1String(c.total))) << qPrintable(text("mQuotaPercentLabel"));
    }
}

TEST_F(StatusWindow, ServerNotificationOpensOnlyWebPages)
{
    display->displayDesktopNotificationWithData({{QStringLiteral("Username"), kAccount},
                                                 {QStringLiteral("UsedQuota"), QStringLiteral("1 GB")},
                                                 {QStringLiteral("TotalQuota"), QStringLiteral("5 GB")},
                                                 {QStringLiteral("TITLE"), QStringLiteral("More space")},
                                                 {QStringLiteral("Button_LINK"), QStringLiteral("file:///etc/passwd")}});
    EXPECT_TRUE(display->promotionWindow()->isVisible());
    EXPECT_EQ(text("quotaText"), QStringLiteral("1 GB of 5 GB used"));
    EXPECT_EQ(text("titleMessage"), QStringLiteral("More space"));
    display->openNotificationURL();
    EXPECT_TRUE(opened.isEmpty());
    display->displayDesktopNotificationWithData({{QStringLiteral("Button_LINK"), QStringLiteral("https://127.0.0.1/offer")}});
    display->openNotificationURL();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://127.0.0.1/offer"))});
}

TEST_F(StatusWindow, MessageWindowAndHelpBubble)
{
    display->displayMessage({{QStringLiteral("Title"), QStringLiteral("Quota")},
                             {QStringLiteral("Message"), QStringLiteral("You have exceeded your quota")},
                             {QStringLiteral("UsedQuota"), 104}});
    ASSERT_TRUE(display->displayWindow());
    EXPECT_EQ(display->displayWindow()->size(), QSize(428, 264));
    EXPECT_FALSE(display->displayWindow()->upgradeButton()->isHidden());
    EXPECT_EQ(display->displayWindow()->progressView()->progressValue(), 104);
    display->close();
    EXPECT_FALSE(display->displayWindow());

    const QRectF frame(0, 100, 200, 100);
    const QList<QPointF> shake = BorderlessWindow::shakePath(frame);
    ASSERT_EQ(shake.size(), 8);
    EXPECT_EQ(shake.at(1), QPointF(0, 93));
    EXPECT_EQ(shake.at(2), QPointF(0, 107));
    for (const auto &[language, picture] : {std::pair{"fr-FR", "AppTrayHelp_french"}, {"de", "AppTrayHelp_german"},
                                            {"es_ES", "AppTrayHelp_spanish"}, {"en-US", "AppTrayHelp"},
                                            {"it", "AppTrayHelp"}})
        EXPECT_EQ(ArrowView::pictureNameForLanguage(QLatin1String(language)), QLatin1String(picture)) << language;
}

// Every pop-up opens near the tray, keeps no place above the user's windows and goes away when the
// user closes it: with its close control, with Escape, and (the message window) with a click.
TEST_F(StatusWindow, PopUpsAreClosedByTheUserAndStayOnlyBelowTheirTime)
{
    enum class Close { Control, Escape, Click };
    const std::function<QWidget *()> open[] = {
        [this]() -> QWidget * {
            notify(true, {{QStringLiteral("Username"), kAccount}});
            return display->statusWindow();
        },
        [this]() -> QWidget * {
            display->displayDesktopNotificationWithData({{QStringLiteral("Username"), kAccount},
                                                         {QStringLiteral("TITLE"), QStringLiteral("News")}});
            return display->promotionWindow();
        },
        [this]() -> QWidget * {
            display->displayMessage({{QStringLiteral("Title"), QStringLiteral("Quota")}});
            return display->displayWindow();
        },
    };
    const char *controls[] = {"closeWindow", "closePromotionWindow", "closeButton"};
    const char *names[] = {"status window", "service notification", "message window"};
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A panel at the top right that reserves no room: its icon stays in reach below the pop-ups.
    tray = QRect(screen.right() - 23, screen.top(), 24, 28);
    for (int kind = 0; kind < 3; ++kind) {
        for (Close how : {Close::Control, Close::Escape, Close::Click}) {
            if (how == Close::Click && kind != 2)
                continue; // the status windows hold links and buttons: a click is for them
            QWidget *window = open[kind]();
            ASSERT_TRUE(window && window->isVisible()) << names[kind];
            EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << names[kind];
            // Its right edge at the screen's right, in the upper part: where the tray is.
            EXPECT_GE(window->geometry().right(), screen.right() - 20) << names[kind];
            EXPECT_LT(window->geometry().top(), screen.top() + screen.height() / 2) << names[kind];
            EXPECT_FALSE(window->geometry().intersects(tray)) << names[kind] << " covers the tray icon";
            EXPECT_LE(window->geometry().top(), tray.bottom() + 41) << names[kind] << " not near the tray";
            QPointer<QWidget> watched(window);
            if (how == Close::Control) {
                auto *control = window->findChild<QPushButton *>(QLatin1String(controls[kind]));
                ASSERT_TRUE(control) << names[kind];
                QTest::mouseClick(control, Qt::LeftButton);
            } else if (how == Close::Escape) {
                QTest::keyClick(window, Qt::Key_Escape);
            } else {
                QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(200, 240));
            }
            QCoreApplication::processEvents();
            EXPECT_TRUE(!watched || !watched->isVisible()) << names[kind] << " still open";
        }
    }
}

// The desktop draws its notes in the corner where the status window opens, above every window. The
// window that opens by itself at a job's end waits for the monitor's note of that end to go; the
// window the user asks for opens at once.
TEST_F(StatusWindow, AStatusWindowNobodyAskedForWaitsForTheDesktopNotes)
{
    const QVariantMap ended{{QStringLiteral("Username"), kAccount}, {QStringLiteral("SuccessCount"), QStringLiteral("3")}};
    notesOnScreen = true;
    notify(false, ended);
    EXPECT_FALSE(display->statusWindow()->isVisible()) << "opened under the note";
    EXPECT_EQ(text("SuccessFileCountNumberLabel"), QStringLiteral("3")) << "its content is ready";
    notesOnScreen = false;
    display->notesGone();
    EXPECT_TRUE(display->statusWindow()->isVisible());
    // Notes that go while nothing waits open nothing.
    display->statusWindow()->hide();
    display->notesGone();
    EXPECT_FALSE(display->statusWindow()->isVisible());

    // Asked for by the user (the menu, a click on the note): at once.
    notesOnScreen = true;
    notify(true, ended);
    EXPECT_TRUE(display->statusWindow()->isVisible());
    display->statusWindow()->hide();

    // A waiting window that the service's notification replaced stays away.
    notify(false, ended);
    display->displayDesktopNotificationWithData({{QStringLiteral("Username"), kAccount},
                                                 {QStringLiteral("TITLE"), QStringLiteral("News")}});
    display->notesGone();
    EXPECT_FALSE(display->statusWindow()->isVisible());
}

TEST_F(StatusWindow, MessageWindowClosesItselfAfterTwoMinutes)
{
    display->displayMessage({{QStringLiteral("Title"), QStringLiteral("Quota")}});
    QPointer<DisplayWindow> window = display->displayWindow();
    ASSERT_TRUE(window && window->isVisible());
    auto *timer = display->findChild<QTimer *>(QStringLiteral("displayWindowTimer"));
    ASSERT_TRUE(timer && timer->isActive());
    EXPECT_EQ(timer->interval(), 120 * 1000);
    // Its time has come: run the timer now instead of waiting for it.
    timer->start(0);
    QTRY_VERIFY(!window || !window->isVisible());
    EXPECT_FALSE(display->displayWindow());
}

// The quota line calculates again when clicked, as its link does; the spinner runs until the
// answer (or the failure) comes back.
TEST_F(StatusWindow, AClickOnTheQuotaLineCalculatesItWithTheSpinnerRunning)
{
    PropertyList::write(configured("LastUserLoginDetailsFilePath"), QVariantMap{{QStringLiteral("AccountPlanType"), QStringLiteral("Pro")}});
    notify(true, {{QStringLiteral("Username"), kAccount}});
    const auto bytes = [](double mib) { return QString::asprintf("%f", mib * 1048576.0); };
    display->VornQuotaCalculationDidFinishSuccessfully({{QStringLiteral("usedquota"), bytes(512)},
                                                        {QStringLiteral("totalquota"), bytes(1024)}});
    QLabel *quota = display->label(QStringLiteral("mQuotaLabel"));
    ASSERT_FALSE(quota->isHidden());
    EXPECT_TRUE(display->quotaCalculationIndicator()->isHidden());
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        quotaAsked.clear();
        QTest::mouseClick(quota, Qt::LeftButton);
        EXPECT_EQ(quotaAsked, QStringList{kAccount});
        EXPECT_FALSE(display->quotaCalculationIndicator()->isHidden());
        if (fails) {
            display->VornQuotaCalculationDidFailWithError();
            EXPECT_FALSE(display->fetchQuotaButton()->isHidden()) << "the line asks for a calculation";
        } else {
            display->VornQuotaCalculationDidFinishSuccessfully({{QStringLiteral("usedquota"), bytes(256)},
                                                                {QStringLiteral("totalquota"), bytes(1024)}});
            EXPECT_EQ(display->quotaInd()->percentage(), 25u);
        }
        EXPECT_TRUE(display->quotaCalculationIndicator()->isHidden());
    }
    // The link of the calculate-quota state asks the same way.
    quotaAsked.clear();
    QTest::mouseClick(display->fetchQuotaButton(), Qt::LeftButton);
    EXPECT_EQ(quotaAsked, QStringList{kAccount});
    // An account whose login details name its storage server's port asks that server.
    const QString details = configured("LoginDetailsFilePath", kAccount);
    QDir().mkpath(QFileInfo(details).absolutePath());
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("vornsrvrport"), QStringLiteral("443")}}));
    quotaAsked.clear();
    QTest::mouseClick(display->fetchQuotaButton(), Qt::LeftButton);
    EXPECT_EQ(quotaAsked, QStringList{kAccount + QStringLiteral(" (private cloud)")});
}

// The status window's View Logs lists the runs as the programs keep them, each kind in a folder of
// its own (the application's logs window lists the same runs): ten backups, a restore and a
// cleanup, without the viewer's day records, a run's companion file or a link out of the folder.
TEST_F(StatusWindow, ViewLogsListsTheRunsOfEveryKindsFolder)
{
    const QString folder = configured("SessionLogsNewFolderPath");
    for (int run = 0; run < 10; ++run) {
        const QString name = QStringLiteral("12-%1-2026-10-00-00").arg(run + 1, 2, 10, QLatin1Char('0'));
        writeFile(folder + QStringLiteral("/Backup/") + name, "backup");
        writeFile(folder + QStringLiteral("/Backup/") + name + QStringLiteral("_info"), "details");
        writeFile(folder + QStringLiteral("/Backup/") + name + QStringLiteral(".summary"), "Start time:");
    }
    writeFile(folder + QStringLiteral("/Restore/12-20-2026-09-30-00"), "restore");
    writeFile(folder + QStringLiteral("/Restore/12-20-2026-09-30-00.summary"), "Start time:");
    writeFile(folder + QStringLiteral("/Archive Cleanup/12-19-2026-08-00-00"), "cleanup");
    writeFile(folder + QStringLiteral("/LOGXML/12-20-2026.xml"), "<logs/>");
    writeFile(bundle->home() + QStringLiteral("/elsewhere.txt"), "not a log");
    ASSERT_TRUE(QFile::link(bundle->home() + QStringLiteral("/elsewhere.txt"),
                            folder + QStringLiteral("/Backup/12-31-2026-00-00-00")));

    QTest::mouseClick(display->statusWindow()->findChild<QPushButton *>(QStringLiteral("viewLogsButton")),
                      Qt::LeftButton);
    QWidget *window = display->sessionLogWindow();
    ASSERT_TRUE(window && window->isVisible());
    const QList<DisplayController::SessionLog> logs = display->sessionLogs();
    ASSERT_EQ(logs.size(), 12);
    EXPECT_EQ(display->sessionLogTableView()->rowCount(), 12);
    EXPECT_EQ(logs.at(0).description, QStringLiteral("Restore"));
    EXPECT_EQ(logs.at(0).startTime, QDateTime(QDate(2026, 12, 20), QTime(9, 30)));
    EXPECT_EQ(logs.at(1).description, QStringLiteral("Archive Cleanup"));
    EXPECT_EQ(logs.at(2).description, QStringLiteral("Backup"));
    EXPECT_EQ(logs.at(2).startTime, QDateTime(QDate(2026, 12, 10), QTime(10, 0)));
    for (const DisplayController::SessionLog &log : logs)
        EXPECT_FALSE(log.filePath.endsWith(QStringLiteral("_info")) ||
                     log.filePath.endsWith(QStringLiteral(".summary")) ||
                     log.filePath.contains(QStringLiteral("LOGXML")) ||
                     log.filePath.endsWith(QStringLiteral("12-31-2026-00-00-00")))
            << log.filePath.toStdString();
    // The newest is chosen, so Open and Delete can act on it.
    QPushButton *open = nullptr;
    QPushButton *remove = nullptr;
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Open"))
            open = button;
        else if (button->text() == QStringLiteral("Delete"))
            remove = button;
    }
    ASSERT_TRUE(open && remove);
    EXPECT_TRUE(open->isEnabled());
    EXPECT_TRUE(remove->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(folder + QStringLiteral("/Restore/12-20-2026-09-30-00")));
    // Escape closes the list as its close box does.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(display->sessionLogTableView(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// Every count title is shown whole, on as many lines as it takes, and no count line runs into
// another or into the next-job line: the restore's "Files already present in the restore
// location:" is the longest.
TEST_F(StatusWindow, CountTitlesAreWholeAndApart)
{
    for (const QVariantMap &kind : {QVariantMap{{QStringLiteral("ScheduledType"), QStringLiteral("Restore")}},
                                    QVariantMap{{QStringLiteral("isLocalBackup"), true}}, QVariantMap{}}) {
        for (const char *failures : {"0", "2"}) {
            QVariantMap data{{QStringLiteral("Username"), kAccount},
                             {QStringLiteral("TotalCount"), QStringLiteral("9")},
                             {QStringLiteral("SuccessCount"), QStringLiteral("3")},
                             {QStringLiteral("SyncFileCount"), QStringLiteral("4")},
                             {QStringLiteral("FailureCount"), QLatin1String(failures)}};
            data.insert(kind);
            notify(false, data);
            SCOPED_TRACE(text("statusTitleTextField").toStdString() + " failures " + failures);
            QWidget *counts = part("backupStatusView");
            ASSERT_FALSE(counts->isHidden());
            QList<QLabel *> shown;
            for (QLabel *label : counts->findChildren<QLabel *>())
                if (!label->isHidden() && !label->text().isEmpty())
                    shown << label;
            for (QLabel *label : std::as_const(shown)) {
                if (label->wordWrap()) {
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                        << label->objectName().toStdString() << " cut: " << label->text().toStdString();
                }
                EXPECT_LE(label->geometry().bottom(), counts->height()) << label->objectName().toStdString();
                for (QLabel *other : std::as_const(shown)) {
                    if (other != label) {
                        EXPECT_FALSE(other->geometry().intersects(label->geometry()))
                            << other->objectName().toStdString() << " runs into "
                            << label->objectName().toStdString();
                    }
                }
            }
        }
    }
    EXPECT_EQ(text("SyncFileCountLabel"), QStringLiteral("Files already present in your account:"));
}

// One pop-up stands in the corner near the tray: the latest takes the place of the others. One the
// monitor opened by itself after a job goes again by itself, unless the pointer is on it; one the
// user asked for stays until she closes it.
TEST_F(StatusWindow, OnePopUpInTheCornerAndTheUnaskedOneGoesByItself)
{
    const QVariantMap ended{{QStringLiteral("Username"), kAccount},
                            {QStringLiteral("SuccessCount"), QStringLiteral("3")}};
    QWidget *status = display->statusWindow();
    QWidget *promotion = display->promotionWindow();
    display->displayDesktopNotificationWithData(
        {{QStringLiteral("Username"), kAccount}, {QStringLiteral("TITLE"), QStringLiteral("News")}});
    ASSERT_TRUE(promotion->isVisible());
    notify(true, ended);
    EXPECT_TRUE(status->isVisible());
    EXPECT_FALSE(promotion->isVisible()) << "two panels at one place";
    display->displayMessage({{QStringLiteral("Title"), QStringLiteral("Quota")}});
    QPointer<DisplayWindow> message = display->displayWindow();
    ASSERT_TRUE(message && message->isVisible());
    EXPECT_FALSE(status->isVisible());
    notify(false, ended);
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(!message || !message->isVisible());

    auto *timer = display->findChild<QTimer *>(QStringLiteral("statusCloseTimer"));
    ASSERT_TRUE(timer);
    ASSERT_TRUE(timer->isActive()) << "nobody asked for it";
    EXPECT_EQ(timer->interval(), 20 * 1000);
    // Its time has come (run now instead of waiting) while the pointer rests on it: it stays.
    QCursor::setPos(status->frameGeometry().center());
    timer->start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return timer->remainingTime() > 1000; }, 5000))
        << "given its time again";
    EXPECT_TRUE(status->isVisible());
    QCursor::setPos(status->frameGeometry().bottomLeft() + QPoint(-50, 200));
    timer->start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !status->isVisible(); }, 5000));

    // Asked for: no time of its own, also when a job's end is shown in it meanwhile.
    notify(true, ended);
    EXPECT_FALSE(timer->isActive());
    notify(false, ended);
    EXPECT_TRUE(status->isVisible());
    EXPECT_FALSE(timer->isActive());
    QTest::keyClick(status, Qt::Key_Escape);
    EXPECT_FALSE(status->isVisible());
}
