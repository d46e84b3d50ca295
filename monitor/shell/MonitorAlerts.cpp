#include "monitor/shell/MonitorAlerts.h"

#include "common/platform/ZPLocalizedString.h"
#include "common/ui/AlertBox.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

QMessageBox *MessageBoxMonitorAlerts::showAlert(const QString &message)
{
    AlertBox::Options options;
    options.title = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    options.message = message;
    options.buttons = {QStringLiteral("OK")};
    if (QApplication::activeModalWidget()) {
        AlertBox::run(options);
        return nullptr;
    }
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(top);
            box && box->isVisible() && box->windowModality() == Qt::NonModal && box->text() == message) {
            box->raise();
            box->activateWindow();
            return box;
        }
    QMessageBox *box = AlertBox::show(options);
    box->raise();
    box->activateWindow();
    return box;
}

void MessageBoxMonitorAlerts::displayWindowWithAlertMsg(const QString &message)
{
    showAlert(message);
}

void MessageBoxMonitorAlerts::showNotice(const QString &message)
{
    if (QMessageBox *box = showAlert(message))
        mNotices.append(box);
}

void MessageBoxMonitorAlerts::closeNotices()
{
    const QList<QPointer<QMessageBox>> notices = std::exchange(mNotices, {});
    for (const QPointer<QMessageBox> &box : notices)
        if (box)
            box->close();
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
