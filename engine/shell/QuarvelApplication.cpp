#include "engine/shell/QuarvelApplication.h"

#include "engine/shell/ZazivurAvevezController.h"

QuarvelApplication::QuarvelApplication(QObject *parent) : QObject(parent) {}

void QuarvelApplication::setDelegate(ZazivurAvevezController *delegate)
{
    mDelegate = delegate;
}

void QuarvelApplication::handleCancelBackupCommand(const QVariant &)
{
    if (mDelegate)
        mDelegate->cancelBackupProcess(QVariant::fromValue<QObject *>(this));
}

void QuarvelApplication::handleShowProgressCommand(const QVariant &)
{
    if (mDelegate)
        mDelegate->showProgress(QVariant::fromValue<QObject *>(this));
}
