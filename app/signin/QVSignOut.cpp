#include "app/signin/QVSignOut.h"

#include "common/account/User.h"
#include "common/platform/PlistValue.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVSignInContext.h"
#include "app/signin/QVSignInHost.h"

namespace {

qlonglong number(const QVariantMap &job, const char *key)
{
    return PlistValue::intValue(job.value(QString::fromLatin1(key)));
}

} // namespace

QVSignOut::QVSignOut(QVSignInContext *context) : mContext(context) {}

QVariantList QVSignOut::profileJobs(bool *fileExists) const
{
    const QString path = QVAccountFiles::setting(QStringLiteral("CurrentJobs"));
    if (fileExists)
        *fileExists = QVAccountFiles::exists(path);
    const QVariantList jobs = QVAccountFiles::readDictionary(path).value(mContext->accountName()).toList();
    const QString profile = mContext->consoleUser();
    QVariantList mine;
    for (const QVariant &job : jobs)
        if (PlistValue::stringValue(job.toMap().value(QStringLiteral("profileName"))) == profile)
            mine.append(job);
    return mine;
}

void QVSignOut::writeDisconnectMarker()
{
    QVAccountFiles::writeText(
        QVAccountFiles::setting(QStringLiteral("DisconnectFilePath"), mContext->accountName()),
        QStringLiteral("1"));
}

void QVSignOut::stopViewsWork()
{
    for (const QVariant &value : profileJobs()) {
        const QVariantMap job = value.toMap();
        const qlonglong start = number(job, "operationStartType");
        if (start == 1 || start == 2)
            continue;
        const qlonglong type = number(job, "operationType");
        if (type >= 0 && type <= 3)
            mContext->host->stopViewOperation(int(type));
    }
}

void QVSignOut::leaveAccount()
{
    mContext->host->invalidateRsyncQuotaTimer();
    writeDisconnectMarker();
    mContext->host->removeSSChildWindowOnDisconnect();
}

void QVSignOut::onDisconnect()
{
    leaveAccount();
    stopViewsWork();
    mContext->send(QStringLiteral("Logout"), {{QStringLiteral("profileName"), mContext->consoleUser()},
                                              {QStringLiteral("quarvelUserName"), mContext->accountName()}});
    mContext->host->resetViewsAfterSignOut();
}

void QVSignOut::blockProfileFromWeb()
{
    leaveAccount();
}

void QVSignOut::stopIntractiveProcess()
{
    stopViewsWork();
}

void QVSignOut::stopOngoingOperationsforUser(const QString &account)
{
    bool exists = false;
    const QVariantList jobs = profileJobs(&exists);
    if (!exists)
        return;
    QVariantMap data{{QStringLiteral("Profile"), mContext->consoleUser()},
                     {QStringLiteral("mpcName"), User::sharedUser()->mMPCName()},
                     {QStringLiteral("UserName"), account},
                     {QStringLiteral("State"), QStringLiteral("Stop")}};
    for (const QVariant &value : jobs) {
        const QVariantMap job = value.toMap();
        if (number(job, "operationStartType") == 1)
            continue;
        const qlonglong type = number(job, "operationType");
        QString jobType;
        if (type == 0 && number(job, "operationDetailedType") == 0)
            jobType = QStringLiteral("IntBackup");
        else if (type == 2 || type == 3)
            jobType = QStringLiteral("IntRestore");
        else if (type == 1)
            jobType = QStringLiteral("IntLocalBackup");
        if (jobType.isEmpty())
            continue;
        data.insert(QStringLiteral("JobType"), jobType);
        mContext->send(QStringLiteral("BackupRestore"), data);
        mContext->host->markViewNotRunning(int(type));
    }
}

void QVSignOut::stopAllChannels(const QString &account)
{
    mContext->send(QStringLiteral("StopAllChannel"), {{QStringLiteral("Profile"), mContext->consoleUser()},
                                                      {QStringLiteral("UserName"), account}});
}

void QVSignOut::setUserData(const QString &account)
{
    User::sharedUser()->setUserName(account);
}
