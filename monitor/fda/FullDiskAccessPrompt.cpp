#include "monitor/fda/FullDiskAccessPrompt.h"

#include "common/logging/ZPLogger.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/ProcessTable.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "monitor/shell/VurivevAzoveriController.h"
#include "common/ui/FullDiskAccessWindow.h"

#include <QDialog>

#include <QJsonDocument>
#include <QUrl>

#include <unistd.h>

namespace {

QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

} // namespace

FullDiskAccessPrompt::FullDiskAccessPrompt(FullDiskAccessHost host, QObject *parent)
    : QObject(parent), mHost(std::move(host))
{
}

FullDiskAccessPrompt::~FullDiskAccessPrompt() = default;

void FullDiskAccessPrompt::follow(VurivevAzoveriController *controller)
{
    connect(controller, &VurivevAzoveriController::neighbourRequested, this,
            [this](const QString &what, const QVariant &detail) {
                if (what == key("FDAOpenFromQuarvel"))
                    closeFullDiskAccessWindow();
                else if (what == QLatin1String("checkDaemonFullDiskAccess"))
                    checkDaemonFullDiskAccess(detail.toList());
                else if (what == QLatin1String("themeChanged"))
                    setFullDiskAccessWindowLayout();
            });
}

bool FullDiskAccessPrompt::checkIfQuarvelRunning() const
{
    if (mHost.isQuarvelRunning)
        return mHost.isQuarvelRunning();
    const uid_t me = ::getuid();
    for (qint64 pid : ProcessTable::processIds()) {
        const auto entry = ProcessTable::entry(pid);
        if (entry && entry->uid == me && entry->name == QLatin1String("Quarvel"))
            return true;
    }
    return false;
}

void FullDiskAccessPrompt::notifyQuarvel()
{
    if (mHost.notifications)
        mHost.notifications->post(key("ShowFDA"));
}

void FullDiskAccessPrompt::presentFullDiskAccessWindow()
{
    if (checkIfQuarvelRunning()) {
        notifyQuarvel();
        return;
    }
    if (!mHost.systemHasAccessPermission || (mWindow && mWindow->isVisible()))
        return;
    ZPLogger::logAppInterfaceTrace(QStringLiteral("Presented FullDiskAccessWindow from monitor"));
    if (!mWindow) {
        FullDiskAccessWindow::Host host;
        host.applicationName = key("ApplicationFullName");
        host.openUrl = [this](const QUrl &page) {
            if (mHost.opener)
                mHost.opener->openUrl(page);
        };
        host.ask = [this](const FullDiskAccessWindow::SkipQuestion &question) {
            return mHost.alerts
                       ? mHost.alerts->askWithLink(QString(), question.message, question.grantButton,
                                                   question.okButton, MonitorAlerts::Harmless::Alternate,
                                                   question.link, question.linkActivated)
                       : 0;
        };
        host.permissionDeniedPath = [this] { return permissionDeniedPath(); };
        host.dragEnded = [this] { shouldCheckFullDiskAccess(); };
        host.granted = [this] { presentFullDiskAccessWindow(); };
        host.isDark = mHost.isDark;
        mWindow = std::make_unique<FullDiskAccessWindow>(std::move(host));
    }
    QWidget *logs = mHost.logsWindow ? mHost.logsWindow() : nullptr;
    mWindow->present(logs && logs->isVisible() ? logs : nullptr, true);
}

void FullDiskAccessPrompt::closeFullDiskAccessWindow()
{
    if (mWindow)
        mWindow->close();
}

void FullDiskAccessPrompt::setFullDiskAccessWindowLayout()
{
    if (mWindow)
        mWindow->setFullDiskAccessWindowLayout();
}

QString FullDiskAccessPrompt::permissionDeniedPath() const
{
    const QString account = mHost.account ? mHost.account() : QString();
    if (account.isEmpty())
        return QString();
    return StandardPath::standardize(StringFormat::format(key("PermissionDeniedFilePath"), {account}));
}

void FullDiskAccessPrompt::shouldCheckFullDiskAccess()
{
    if (mHost.systemHasAccessPermission)
        sendFullDiskAccess();
}

void FullDiskAccessPrompt::sendFullDiskAccess()
{
    ZPLogger::logAppInterfaceTrace(QStringLiteral("Sent FullDiskAccess message Drive to Daemon"));
    if (!mHost.sendData)
        return;
    const QVariantMap data{
        {QStringLiteral("profileName"), mHost.consoleUser ? mHost.consoleUser() : QString()},
        {QStringLiteral("quarvelUserName"), mHost.account ? mHost.account() : QString()}};
    mHost.sendData({{QStringLiteral("type"), QStringLiteral("FDAMessage")}, {QStringLiteral("data"), data}},
                   48);
}

void FullDiskAccessPrompt::checkDaemonFullDiskAccess(const QVariantList &message)
{
    const QVariantMap data = message.value(1).toMap();
    ZPLogger::logMonitorTrace(
        QStringLiteral("Daemon FullDiskAccess :: %1")
            .arg(QString::fromUtf8(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact))));
    if (data.value(QStringLiteral("IsDaemonFullDiskAccess")).toBool())
        closeFullDiskAccessWindow();
    else
        presentFullDiskAccessWindow();
}
