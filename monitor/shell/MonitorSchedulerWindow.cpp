#include "monitor/shell/MonitorSchedulerWindow.h"

#include "common/logging/ZPLogger.h"

namespace {
void notBuilt(const char *what)
{
    ZPLogger::logMonitorTrace(QStringLiteral("The scheduler window is not part of this build: %1 refused")
                                  .arg(QLatin1String(what)));
}
} // namespace

bool NoSchedulerWindow::backupNow()
{
    notBuilt("backup now");
    return false;
}
void NoSchedulerWindow::stopRunningSchedule()
{
    notBuilt("stop");
}
bool NoSchedulerWindow::stopSchedulerSubmenu()
{
    notBuilt("stop");
    return false;
}
void NoSchedulerWindow::showSchedulerMainWindow()
{
    notBuilt("show scheduled jobs");
}
void NoSchedulerWindow::showErrorReport()
{
    notBuilt("error report");
}
void NoSchedulerWindow::sendErrorReportServer(const QVariant &)
{
    notBuilt("send error report");
}
