#include "app/localbackup/LocalDriveUsedSpace.h"

#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

LocalDriveUsedSpace::LocalDriveUsedSpace(Options options, QObject *parent)
    : QObject(parent), mOptions(std::move(options))
{
}

LocalDriveUsedSpace::~LocalDriveUsedSpace() = default;

bool LocalDriveUsedSpace::start(const QString &destination, const std::function<bool(const QString &)> &writable)
{
    const bool reIndexing = mOptions.reIndexInProgress && mOptions.reIndexInProgress();
    if (reIndexing || destination.isEmpty() || !QFileInfo(destination).isDir() || !writable(destination) ||
        !ZPUtilityBase::isVolume(destination)) {
        emit finished({});
        return false;
    }
    if (mController)
        return true; // one calculation at a time; its answer serves this request too
    mController = std::make_unique<VornFolderSizeController>();
    mController->setFilePath(QString());
    mController->setDelegate(this);
    mController->setIsCalledFromRemoteViewController(false);
    mController->startLocalFolderSizeCalculation();
    return true;
}

void LocalDriveUsedSpace::release()
{
    // The answer arrives inside the controller's own call: free it once that call has returned.
    if (VornFolderSizeController *done = mController.release())
        done->deleteLater();
}

void LocalDriveUsedSpace::FolderSizeCalculationDidFinishSuccessfully(QObject &, const QVariantMap &output)
{
    release();
    const QString size = output.value(QStringLiteral("fileSize")).toString();
    if (size == QLatin1String("-1") || size == QLatin1String("-2")) {
        emit finished({}); // the shown figure stays; the spinner stops rather than turn for ever
        return;
    }
    // The listing answers a total with a fraction ("72204.0"), which an integer parse reads as 0.
    const quint64 bytes = quint64(std::llround(std::max(0.0, size.toDouble())));
    const QString text =
        ZPLocalizedString(QStringLiteral("Space used: %@")).replace(QStringLiteral("%@"), ZPUtilityBase::formatedFileSizeAsString(bytes));
    if (!mOptions.usedSpacePath.isEmpty()) {
        QDir().mkpath(QFileInfo(mOptions.usedSpacePath).absolutePath());
        SafeFile::replace(mOptions.usedSpacePath, QByteArray::number(bytes));
    }
    emit finished(text);
}

void LocalDriveUsedSpace::FolderSizeCalculationDidFailWithError(const QString &message, QObject &)
{
    release();
    if (mOptions.trace)
        mOptions.trace(QStringLiteral("Unable to fetch folder size. Try later :%1").arg(message));
    emit finished(ZPLocalizedString(QStringLiteral("Space used: 0 bytes")));
}
