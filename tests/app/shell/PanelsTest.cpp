#include "tests/app/shell/ShellTestSupport.h"

#include "app/shell/QVSessionActiveWatch.h"
#include "app/shell/QVWifi.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/ProgressViewController.h"
#include "app/views/QVMainWindow.h"

#include <QDBusConnection>
#include <QTest>

#include <QGuiApplication>
#include <QScreen>

#include "common/ui/ZPUtilityWindows.h"

#include <gtest/gtest.h>

namespace {

struct RecordingDelegate : ProgressViewDelegateProtocol {
    QStringList calls;
    void pauseProcess(ProgressViewController *) override { calls << QStringLiteral("pause"); }
    void resumeProcess(ProgressViewController *) override { calls << QStringLiteral("resume"); }
    void stopProcess(ProgressViewController *) override { calls << QStringLiteral("stop"); }
    void toggleProgressView(ProgressViewController *, bool hidden) override
    {
        calls << QStringLiteral("toggle %1").arg(hidden);
    }
};

TEST(ProgressViewController, ButtonsReachTheDelegateAndAStartResetsThePanel)
{
    shelltest::ensureApplication();
    ProgressViewController panel;
    RecordingDelegate delegate;
    panel.setDelegate(&delegate);
    panel.show();
    EXPECT_TRUE(panel.pauseButton()->isHidden());
    EXPECT_EQ(panel.messageLabel()->text(), QStringLiteral("Preparing file list..."));
    panel.setHiddenPauseButton(false);
    panel.setHiddenStopButton(false);
    panel.setPercentage(130);
    EXPECT_EQ(panel.progressBar()->value(), 100);
    panel.setPercentage(-3);
    EXPECT_EQ(panel.progressBar()->value(), 0);

    QTest::mouseClick(panel.pauseButton(), Qt::LeftButton);
    EXPECT_EQ(panel.pauseButton()->text(), QStringLiteral("Resume"));
    QTest::mouseClick(panel.pauseButton(), Qt::LeftButton);
    QTest::mouseClick(panel.stopButton(), Qt::LeftButton);
    EXPECT_TRUE(panel.isStopped());
    EXPECT_EQ(delegate.calls, (QStringList{"pause", "resume", "stop"}));

    panel.setMessage(QStringLiteral("Uploading"));
    panel.setPercentage(40);
    panel.onOperationStart();
    EXPECT_EQ(panel.progressBar()->value(), 0);
    EXPECT_FALSE(panel.isStopped());
    EXPECT_EQ(panel.messageLabel()->text(), QStringLiteral("Preparing file list..."));
    EXPECT_TRUE(panel.stopButton()->isHidden());
}

TEST(AlertPaneWindowController, HandsItsButtonsAndMessageToThePresenter)
{
    struct Presenter : QVAlertPresenter {
        QVAlertRequest last;
        int present(const QVAlertRequest &request) override
        {
            last = request;
            return request.modal ? 0 : -1;
        }
    } presenter;
    AlertPaneWindowController alert(presenter, QStringLiteral("OK"), QStringLiteral("Cancel"));
    EXPECT_EQ(alert.displayMessage(QStringLiteral("Sure?"), QStringLiteral("Quarvel"), true), 0);
    EXPECT_EQ(presenter.last.defaultButton, QStringLiteral("OK"));
    EXPECT_EQ(presenter.last.alternateButton, QStringLiteral("Cancel"));
    EXPECT_TRUE(presenter.last.otherButton.isEmpty());
    EXPECT_EQ(presenter.last.message, QStringLiteral("Sure?"));
    EXPECT_EQ(alert.displayMessage(QStringLiteral("Later"), QStringLiteral("Quarvel"), false), -1);
}

TEST(QVMainWindow, FrameTextRoundTripsAndOddTextIsRefused)
{
    shelltest::ensureApplication();
    QVMainWindow window;
    ASSERT_TRUE(window.setFrameFromText(QStringLiteral("10 40 600 500")));
    EXPECT_EQ(window.frameText(), QStringLiteral("10 40 600 500"));
    for (const char *odd : {"", "10 20 800", "a b c d", "10 20 0 600", "10 20 800 600 1"})
        EXPECT_FALSE(window.setFrameFromText(QLatin1String(odd))) << odd;
    EXPECT_EQ(window.frameText(), QStringLiteral("10 40 600 500"));
}

// A frame kept from a screen that is gone, dragged off one or grown past its edge comes back whole
// on the screen, with room for its title bar and close box above it; one the screen shows whole
// stays where it was.
TEST(QVMainWindow, ARestoredFrameKeepsItsTitleBarOnTheScreen)
{
    shelltest::ensureApplication();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int titleBar = ZPUtilityWindows::kTitleBarAllowance;
    const auto text = [](const QRect &frame) {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height());
    };
    QVMainWindow window;
    const QRect kept(area.left() + 10, area.top() + titleBar + 10, 400, 300);
    ASSERT_TRUE(window.setFrameFromText(text(kept)));
    EXPECT_EQ(window.geometry(), kept);
    const QRect pastTheRightEdge(area.right() - 200, area.top() + titleBar + 10, 400, 300);
    const QRect titleBarAboveTheTop(area.left() + 10, area.top() + 5, 400, 300);
    for (const QString &lost :
         {text(pastTheRightEdge), text(titleBarAboveTheTop), QStringLiteral("-3000 -3000 400 300"),
          QStringLiteral("5000 40 400 300"), QStringLiteral("10 -200 400 300"),
          QStringLiteral("20 5000 400 300"), QStringLiteral("-50 -50 20000 20000")}) {
        SCOPED_TRACE(lost.toStdString());
        ASSERT_TRUE(window.setFrameFromText(lost));
        const QRect frame = window.geometry();
        EXPECT_TRUE(area.contains(frame.adjusted(0, -titleBar, 0, 0)))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    }
    // Moved no further than needed: the close box comes back to the screen's edge.
    ASSERT_TRUE(window.setFrameFromText(text(pastTheRightEdge)));
    EXPECT_EQ(window.geometry().right(), area.right());
    EXPECT_EQ(window.geometry().top(), pastTheRightEdge.top());
}

TEST(QVWifi, DefaultGatewayComesFromTheDefaultRoute)
{
    const QByteArray table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlp2s0\t0000A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
        "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
    EXPECT_EQ(QVWifi::defaultGatewayFromRouteTable(table), QStringLiteral("192.168.1.1"));
    const QByteArray noDefault = "Iface\tDestination\tGateway \tFlags\n"
                                 "eth0\t0000A8C0\t00000000\t0001\n"
                                 "eth0\t00000000\t0101A8C0\t0001\n"; // a default route that is down
    EXPECT_TRUE(QVWifi::defaultGatewayFromRouteTable(noDefault).isEmpty());
    EXPECT_TRUE(QVWifi::defaultGatewayFromRouteTable({}).isEmpty());
}

TEST(QVSessionActiveWatch, WithoutABusNothingIsWatched)
{
    shelltest::ensureApplication();
    QVSessionActiveWatch watch(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_FALSE(watch.start());
    QVWifi wifi(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_FALSE(wifi.isWifiDeviceExists());
    EXPECT_TRUE(wifi.getWifiName1().isNull());
}

} // namespace
