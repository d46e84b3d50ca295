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
                                 const QString &alternateButton, Harmless harmless)
{
    return askWithLink(title, message, defaultButton, alternateButton, harmless, QString(), {});
}

int MessageBoxMonitorAlerts::askWithLink(const QString &title, const QString &message,
                                         const QString &defaultButton, const QString &alternateButton,
                                         Harmless harmless, const QString &link,
                                         std::function<void()> linkActivated)
{
    AlertBox::Options options;
    options.link = link;
    options.linkActivated = std::move(linkActivated);
    options.title = title;
    options.message = message;
    options.icon = QMessageBox::Question;
    options.buttons = {defaultButton, alternateButton};
    options.escapeButton = harmless == Harmless::Default ? 0 : 1;
    switch (AlertBox::run(options)) {
    case 0:
        return 1;
    case 1:
        return 0;
    default:
        return -1;
    }
}
