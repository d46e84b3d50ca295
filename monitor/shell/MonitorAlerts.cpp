#include "shell/MonitorAlerts.h"

#include "platform/ZPLocalizedString.h"
#include "ui/AlertBox.h"

void MessageBoxMonitorAlerts::displayWindowWithAlertMsg(const QString &message)
{
    AlertBox::Options options;
    options.title = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    options.message = message;
    options.buttons = {QStringLiteral("OK")};
    AlertBox::run(options);
}

int MessageBoxMonitorAlerts::ask(const QString &title, const QString &message, const QString &defaultButton,
                                 const QString &alternateButton)
{
    AlertBox::Options options;
    options.title = title;
    options.message = message;
    options.icon = QMessageBox::Question;
    options.buttons = {defaultButton, alternateButton};
    switch (AlertBox::run(options)) {
    case 0:
        return 1;
    case 1:
        return 0;
    default:
        return -1;
    }
}
