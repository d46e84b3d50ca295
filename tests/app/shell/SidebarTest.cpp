// The sidebar of the signed-in application as the user sees it: texts that read on its band, all
// of it on the band, controls that stay where they are while the account settles in, and the
// monitor's switch for the scheduled jobs shown in it.
#include "tests/app/shell/SignedInApplication.h"

#include "app/views/QVCustomPainting.h"
#include "app/views/QVTabViewController.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <QListWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using shelltest::allTabs;
using shelltest::SignedInApplication;

double luminance(const QColor &color)
{
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How well a widget's text stands out on the band as drawn: the contrast of its strongest ink
// against its commonest colour, the background it sits on (only what lies on the band counts).
double textContrast(const QImage &window, const QWidget *widget)
{
    const QRect band(0, 0, int(QVCustomPainting::kSidebarBand), window.height());
    const QRect area = QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()) & band;
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[window.pixel(x, y)];
    const QColor background(std::max_element(counts.cbegin(), counts.cend(), [](auto &a, auto &b) {
                                return a.second < b.second;
                            })->first);
    double best = 1;
    for (const auto &[pixel, count] : counts)
        best = std::max(best, contrast(QColor(pixel), background));
    return best;
}

class Sidebar : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.start(false, allTabs);
        ASSERT_FALSE(HasFatalFailure());
        // The sign-in's redraw of the tabs, which starts the scheduler's refresh of the sidebar.
        app.controller->reloadPreferences();
        tabs = app.controller->mTabViewController();
        window = app.controller->mainWindow();
        window->resize(1000, 680);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    SignedInApplication app;
    QVTabViewController *tabs = nullptr;
    QMainWindow *window = nullptr;
};

TEST_F(Sidebar, ItsTextsReadOnTheBandAndStayOnIt)
{
    // The scheduler's lines come with its first refresh after the sign-in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tabs->mSchedulerMiniHeading->text().isEmpty(); }, 8000));
    EXPECT_EQ(tabs->mSchedulerMiniHeading->text(), QStringLiteral("Next Scheduled Event"));
    tabs->VornQuotaCalculationDidFinishSuccessfully(
        {{QStringLiteral("totalquota"), 107374182400.0}, {QStringLiteral("usedquota"), 20552089.0}});
    QCoreApplication::processEvents();
    const QImage shot = window->grab().toImage();
    const QColor band = QVCustomPainting::namedColor(QStringLiteral("SideBarColor"));
    for (QWidget *text :
         {static_cast<QWidget *>(tabs->mSchedulerMiniHeading),
          static_cast<QWidget *>(tabs->mNextScheduleLabel), static_cast<QWidget *>(tabs->mQuotaLable),
          static_cast<QWidget *>(tabs->mViewLogsButton)}) {
        SCOPED_TRACE(
            text->objectName().toStdString() + " " +
            (qobject_cast<QLabel *>(text) ? qobject_cast<QLabel *>(text)->text().toStdString() : ""));
        ASSERT_TRUE(text->isVisible());
        const QPoint middle = text->mapTo(window, text->rect().center());
        EXPECT_EQ(QColor(shot.pixel(text->mapTo(window, QPoint(1, 1)))), band) << "it lies on the band";
        EXPECT_GE(textContrast(shot, text), 4.5) << "at " << middle.x() << "," << middle.y();
    }
    // No part of the sidebar reaches past the band onto the white page, the quota line included.
    const int bandRight = int(QVCustomPainting::kSidebarBand);
    for (QWidget *widget : tabs->mQuotaLable->parentWidget()->parentWidget()->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->isWindow())
            continue;
        const QRect frame(widget->mapTo(tabs, QPoint(0, 0)), widget->size());
        EXPECT_LE(frame.right(), bandRight)
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
}

// The quota bar is a thin track of its own grey, the used part drawn on it: empty, it reads as no
// field to type in.
TEST_F(Sidebar, TheQuotaBarIsATrackEvenWhenEmpty)
{
    QProgressBar *bar = tabs->findChild<QProgressBar *>(QStringLiteral("quotaBar"));
    ASSERT_NE(bar, nullptr);
    const auto answer = [&](double used) {
        tabs->VornQuotaCalculationDidFinishSuccessfully(
            {{QStringLiteral("totalquota"), 1000000000.0}, {QStringLiteral("usedquota"), used}});
        QCoreApplication::processEvents();
        return window->grab().toImage();
    };
    const QImage empty = answer(0);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_LE(bar->height(), 8) << "as tall as a field";
    const QPoint left = bar->mapTo(window, QPoint(bar->width() / 4, bar->height() / 2));
    const QColor track(empty.pixel(left));
    auto *field = tabs->findChild<QLineEdit *>(QStringLiteral("mSearchField"));
    ASSERT_NE(field, nullptr);
    EXPECT_NE(track, field->palette().color(QPalette::Base)) << "filled as the search field is";
    EXPECT_NE(track, QVCustomPainting::namedColor(QStringLiteral("SideBarColor"))) << "no track shows";
    const QImage half = answer(500000000.0);
    EXPECT_NE(QColor(half.pixel(left)), track) << "the used half is not drawn";

    // While the quota is counted its busy bar takes the place: the same thin track, no white box.
    QProgressBar *busy = tabs->QuotaCalculationIndicator;
    busy->show();
    QCoreApplication::processEvents();
    const QImage counting = window->grab().toImage();
    EXPECT_LE(busy->height(), 8) << "the busy bar is as tall as a field";
    const QRect area(busy->mapTo(window, QPoint(0, 0)), busy->size());
    int white = 0;
    for (int x = area.left(); x <= area.right(); ++x)
        white += QColor(counting.pixel(x, area.center().y())) == field->palette().color(QPalette::Base);
    EXPECT_LT(white, area.width() / 4) << "the busy bar is filled as the search field is";
}

// "Backup in progress" is there while a backup runs and leads to it: the backup tab for an online
// backup, the local tab for a local one.
TEST_F(Sidebar, BackupInProgressLeadsToTheRunningBackup)
{
    struct Case {
        const char *name;
        int operationType, detailedType;
        QString page;
    };
    for (const Case &c :
         {Case{"local", 1, 8, QVTabViewController::kLocalBackup},
          Case{"online, while the local one still runs", 0, 0, QVTabViewController::kBackup}}) {
        SCOPED_TRACE(c.name);
        app.running(c.operationType, c.detailedType);
        QCoreApplication::processEvents();
        QPushButton *underway = tabs->mBackupUnderwayButton;
        ASSERT_TRUE(underway->isVisible());
        ASSERT_TRUE(underway->isEnabled());
        ASSERT_TRUE(tabs->selectItem(QVTabViewController::kSettings));
        QTest::mouseClick(underway, Qt::LeftButton);
        EXPECT_EQ(tabs->selectedTitle(), c.page);
    }
}

// Once signed in, the sidebar settles by itself: the first scheduler refresh brings its lines and
// button (5 s), the guide of a first sign-in leaves (10 s), the quota is counted and answered. A
// control aimed at meanwhile must still be there when the click lands: above all nothing may slide
// "Show sign-in", which signs the user out, into the place of another control.
TEST_F(Sidebar, NothingMovesUnderThePointerWhileTheAccountSettles)
{
    app.controller->displayGuide(true);
    tabs->QuotaCalculationIndicator->show();
    QCoreApplication::processEvents();
    const QList<QWidget *> foot{tabs->mViewLogsButton, tabs->mOnlineHelpButton, tabs->mShowLoginPanelButton,
                                tabs->visualHelpButton};
    const QList<QWidget *> head{tabs->mLoginButton, tabs->mUpgradeButton, tabs->mSearchField};
    std::map<QWidget *, QRect> before;
    for (QWidget *control : foot + head)
        before[control] = QRect(control->mapTo(window, QPoint(0, 0)), control->size());

    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->mSchedulerHeaderButton->isVisible(); }, 8000));
    app.controller->displayGuide(false);
    tabs->VornQuotaCalculationDidFinishSuccessfully(
        {{QStringLiteral("totalquota"), 107374182400.0}, {QStringLiteral("usedquota"), 20552089.0}});
    QCoreApplication::processEvents();
    EXPECT_FALSE(tabs->visualHelpButton->isVisible());
    EXPECT_FALSE(tabs->QuotaCalculationIndicator->isVisible());
    for (QWidget *control : foot + head) {
        SCOPED_TRACE(control->metaObject()->className() + std::string(" ") +
                     (qobject_cast<QPushButton *>(control)
                          ? qobject_cast<QPushButton *>(control)->text().toStdString()
                          : control->objectName().toStdString()));
        EXPECT_EQ(QRect(control->mapTo(window, QPoint(0, 0)), control->size()), before[control]);
    }
}

// A backup that starts and ends moves nothing of the sidebar: the Scheduler button keeps its place
// and every tab stays in sight, none hidden in a scrolled list.
TEST_F(Sidebar, ARunningBackupMovesNoControlAndHidesNoTab)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->mSchedulerHeaderButton->isVisible(); }, 8000));
    QCoreApplication::processEvents();
    const auto place = [&](QWidget *control) {
        return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
    };
    const QRect scheduler = place(tabs->mSchedulerHeaderButton);
    QListWidget *list = tabs->mTableView;
    const auto allTabsShown = [&] {
        for (int row = 0; row < list->count(); ++row)
            if (!list->viewport()->rect().contains(list->visualItemRect(list->item(row))))
                return false;
        return true;
    };
    EXPECT_TRUE(allTabsShown());
    // The backup's lines, as a running backup shows them.
    tabs->mBackupMiniProgressBox->show();
    tabs->setBackupMiniPercentage(QStringLiteral("40 %"));
    tabs->mBackupTimerDisplay->setText(QStringLiteral("00:00:12"));
    tabs->mBackupTimerDisplay->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(place(tabs->mSchedulerHeaderButton), scheduler) << "while a backup runs";
    EXPECT_TRUE(allTabsShown()) << "while a backup runs";
    window->resize(1000, 560);
    QCoreApplication::processEvents();
    EXPECT_TRUE(allTabsShown()) << "in a lower window";
}

// The window keeps the size the user gave it: neither the sign-in panel of a sign-out (which needs
// less room than the pages) nor the next sign-in nor a backup that starts makes it grow by itself.
TEST_F(Sidebar, TheWindowKeepsItsSizeAcrossASignOutASignInAndABackup)
{
    QCoreApplication::processEvents();
    window->resize(window->minimumSizeHint());
    QCoreApplication::processEvents();
    const QSize least = window->size();
    app.controller->loginFailed();
    QCoreApplication::processEvents();
    window->resize(1, 1); // as small as the signed-out window lets the user make it
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), least) << "signed out";
    app.controller->loginSuccessfulWithDetails({}, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), least) << "signed in again";
    app.running(0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tabs->mBackupUnderwayButton->isVisible());
    EXPECT_EQ(window->size(), least) << "while a backup runs";
}

// "Disable all scheduled jobs" in the monitor: the sidebar says so at its next refresh instead of
// the next event, as the engine's scheduler starts none.
TEST_F(Sidebar, TheMonitorsSwitchForAllScheduledJobsShowsInTheSidebar)
{
    const QVariantMap monitorTable = PropertyList::readDictionary(
        TestBundle::sourceDir() + QStringLiteral("/resources/VurivevAzoveri/Localizable.plist"));
    const QString written =
        StandardPath::standardize(monitorTable.value(QStringLiteral("SchedulerStatusInfoPath")).toString());
    ASSERT_FALSE(written.isEmpty());
    QDir().mkpath(QFileInfo(written).absolutePath());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tabs->mNextScheduleLabel->text().isEmpty(); }, 8000));
    EXPECT_EQ(tabs->mNextScheduleLabel->text(), QStringLiteral("No Event"));
    ASSERT_TRUE(SafeFile::replace(written, "0"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tabs->mNextScheduleLabel->text() == QStringLiteral("Backup status : Disabled"); }, 8000))
        << tabs->mNextScheduleLabel->text().toStdString();
}

} // namespace
