#include "shell/MonitorAlerts.h"

#include "platform/ZPLocalizedString.h"

#include <QMessageBox>
#include <QPushButton>

void MessageBoxMonitorAlerts::displayWindowWithAlertMsg(const QString &message)
{
    QMessageBox box(QMessageBox::Information, ZPLocalizedString(QStringLiteral("ApplicationFullName")),
                    message, QMessageBox::Ok);
    box.exec();
}

int MessageBoxMonitorAlerts::ask(const QString &title, const QString &message, const QString &defaultButton,
                                 const QString &alternateButton)
{
    QMessageBox box(QMessageBox::Question, title, message);
    QPushButton *yes = box.addButton(defaultButton, QMessageBox::AcceptRole);
    // Neither answer is taken from Escape or from closing the window: the alternate is often the
    // one that stops or deletes, so only a click on a button answers.
    QPushButton *no = alternateButton.isEmpty() ? nullptr : box.addButton(alternateButton, QMessageBox::ActionRole);
    box.setDefaultButton(yes);
    box.exec();
    if (box.clickedButton() == yes)
        return 1;
    return no && box.clickedButton() == no ? 0 : -1;
}
