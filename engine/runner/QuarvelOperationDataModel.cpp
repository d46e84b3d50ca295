#include "engine/runner/QuarvelOperationDataModel.h"

QStringList QuarvelOperationDataModel::operationSet() const
{
    QMutexLocker locker(&mLock);
    return mOperationSet;
}

void QuarvelOperationDataModel::setOperationSet(const QStringList &value)
{
    QMutexLocker locker(&mLock);
    mOperationSet = value;
}

QVariantMap QuarvelOperationDataModel::operationExtraData() const
{
    QMutexLocker locker(&mLock);
    return mOperationExtraData;
}

void QuarvelOperationDataModel::setOperationExtraData(const QVariantMap &value)
{
    QMutexLocker locker(&mLock);
    mOperationExtraData = value;
}

QString QuarvelOperationDataModel::nameOfOperationType(qint32 type)
{
    switch (type) {
    case OnlineBackup:
        return QStringLiteral("OnlineBackup");
    case LocalBackup:
        return QStringLiteral("LocalBackup");
    case OnlineRestore:
        return QStringLiteral("OnlineRestore");
    case LocalRestore:
        return QStringLiteral("LocalRestore");
    default:
        return {};
    }
}
