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
    box.addButton(alternateButton, QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes ? 1 : 0;
}
