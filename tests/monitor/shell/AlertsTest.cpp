// The monitor's questions on the desktop: Escape and closing answer as the harmless button, whichever it is.
#include "tests/monitor/shell/MonitorTestSupport.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace monitortest;

TEST(MonitorAlertsTest, EscapeAndClosingGiveTheNamedHarmlessAnswer)
{
    ensureApplication();
    using Harmless = MonitorAlerts::Harmless;
    struct Case {
        Harmless harmless;
        bool escape; // Escape, else the close box
        int expected;
    };
    // "No" is the default and "Yes" (the alternate) stops and deletes; the other way round too.
    for (const Case &c : {Case{Harmless::Default, true, 1}, Case{Harmless::Default, false, 1},
                          Case{Harmless::Alternate, true, 0}, Case{Harmless::Alternate, false, 0}}) {
        bool stayedOpen = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (c.escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
            QCoreApplication::processEvents();
            stayedOpen = box->isVisible();
            if (stayedOpen)
                box->buttons().first()->click();
        });
        MessageBoxMonitorAlerts alerts;
        const bool noFirst = c.harmless == Harmless::Default;
        const int answer =
            alerts.ask(QStringLiteral("Quarvel"),
                       QStringLiteral("Scheduled job is in progress. Would you like to stop it and delete the job?"),
                       noFirst ? QStringLiteral("No") : QStringLiteral("Yes"),
                       noFirst ? QStringLiteral("Yes") : QStringLiteral("No"), c.harmless);
        EXPECT_FALSE(stayedOpen) << int(c.harmless) << c.escape;
        EXPECT_EQ(answer, c.expected) << int(c.harmless) << c.escape;
    }
}

// A message of the monitor holds no other window, so the tray's menu stays open to the user while it
// is up; the same message again brings the one up forward instead of a pile. A notice goes when the
// work it announced is over, and leaves the other messages to the user.
TEST(MonitorAlertsTest, MessagesHoldNothingAndANoticeGoesWhenItsWorkEnds)
{
    ensureApplication();
    const auto shown = [](const QString &text) {
        QList<QMessageBox *> boxes;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible() && box->text() == text)
                boxes << box;
        return boxes;
    };
    const QString message = QStringLiteral("Backup is in progress.");
    const QString notice = QStringLiteral("The immediate backup has been scheduled, it will commence in a few seconds");
    MessageBoxMonitorAlerts alerts;
    alerts.displayWindowWithAlertMsg(message);
    alerts.displayWindowWithAlertMsg(message);
    alerts.showNotice(notice);
    ASSERT_EQ(shown(message).size(), 1) << "the same message twice is one window";
    ASSERT_EQ(shown(notice).size(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a message holds the other windows";

    alerts.closeNotices();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(notice).isEmpty());
    ASSERT_EQ(shown(message).size(), 1) << "only the notice goes";
    shown(message).first()->close();

    // Over a modal window a message is answered there first, or it could not be answered at all.
    QDialog sheet;
    bool answeredInside = false;
    QTimer::singleShot(0, [&] {
        alerts.displayWindowWithAlertMsg(message);
        answeredInside = true;
        sheet.accept();
    });
    QTimer::singleShot(0, [&] {
        // The message's own loop runs this: it is the modal window now.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->text() == message)
            box->buttons().first()->click();
    });
    sheet.exec();
    EXPECT_TRUE(answeredInside);
    EXPECT_TRUE(shown(message).isEmpty());
}
