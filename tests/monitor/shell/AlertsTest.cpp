// The monitor's questions on the desktop: only a click on a button answers one with two buttons.
#include "MonitorTestSupport.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace monitortest;

TEST(MonitorAlertsTest, EscapeAndClosingNeverAnswerAQuestionOfTwoButtons)
{
    ensureApplication();
    struct Case {
        const char *click; // the button the user finally clicks
        int expected;
    };
    // "No" is the default; "Yes" (the alternate) is the answer that stops and deletes.
    for (const Case &c : {Case{"No", 1}, Case{"Yes", 0}}) {
        bool stayedOpen = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            QTest::keyClick(box, Qt::Key_Escape);
            box->close();
            QCoreApplication::processEvents();
            stayedOpen = box->isVisible();
            for (QAbstractButton *button : box->buttons())
                if (button->text() == QLatin1String(c.click))
                    button->click();
        });
        MessageBoxMonitorAlerts alerts;
        const int answer =
            alerts.ask(QStringLiteral("Quarvel"),
                       QStringLiteral("Scheduled job is in progress. Would you like to stop it and delete the job?"),
                       QStringLiteral("No"), QStringLiteral("Yes"));
        EXPECT_TRUE(stayedOpen) << c.click;
        EXPECT_EQ(answer, c.expected) << c.click;
    }
}
