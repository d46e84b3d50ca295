#include "common/vorn/VideoCGICallController.h"

#include <QFileInfo>

VideoCGICallController::VideoCGICallController()
    : mSupportVideoFormats{QStringLiteral("wmv"), QStringLiteral("avi"), QStringLiteral("mov"),
                           QStringLiteral("mpeg"), QStringLiteral("mpg"), QStringLiteral("flv"),
                           QStringLiteral("3gp"), QStringLiteral("3gpp"), QStringLiteral("mp4"),
                           QStringLiteral("m4v")}
{
}

bool VideoCGICallController::isSupportedVideoFile(const QString &path) const
{
    const QString extension = QFileInfo(path).suffix();
    return !extension.isEmpty() && mSupportVideoFormats.contains(extension.toLower());
}

void VideoCGICallController::addFiles(const QString &path)
{
    if (!isSupportedVideoFile(path))
        return;
    QMutexLocker locker(&mLock);
    mFileList << path;
}

QStringList VideoCGICallController::fileList() const
{
    QMutexLocker locker(&mLock);
    return mFileList;
}
