// The monitor's questions on the desktop: Escape and closing answer as the harmless button, whichever it is.
#include "MonitorTestSupport.h"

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
