#include "app/onlinebackup/OnlineBackupHost.h"

#include "common/utility/ZPUtilityBase.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/platform/ConsoleUser.h"

#include <QProcess>

void OnlineBackupHost::sendBackupSetChanged(const QString &changeType)
{
    UnsentRequestAlert::send(UnsentRequestAlert::savedChange([this, changeType] {
                                 return sendData({{QStringLiteral("type"), QStringLiteral("BackupSetChanged")},
                                                  {QStringLiteral("data"),
                                                   QVariantMap{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                                                               {QStringLiteral("UserName"), accountName()},
                                                               {QStringLiteral("ChangeType"), changeType}}}},
                                                 0);
                             }),
                             alertPresenter());
}

void OnlineBackupHost::startProgram(const QString &program, const QStringList &arguments)
{
    QProcess::startDetached(program, arguments);
}
