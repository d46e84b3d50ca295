#include "engine/driver/DriverListPlacement.h"

#include "engine/driver/DriverPaths.h"
#include "engine/driver/DriverState.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QFile>

namespace {

bool readText(const QString &path, QString *text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *text = QString::fromUtf8(file.readAll());
    return true;
}

} // namespace

DriverListPlacement::DriverListPlacement(DriverState &state, const DriverPaths &paths) : mState(state), mPaths(paths)
{
}

QString DriverListPlacement::sourceFile(int engine) const
{
    return mPaths.pathForKey(engine == 1 ? QStringLiteral("SchedulerSourceAFilePath")
                                         : QStringLiteral("SchedulerSourceBFilePath"));
}

bool DriverListPlacement::write(const QString &file, const QString &text) const
{
    QString profile;
    {
        std::lock_guard lock(mState.lock());
        profile = mState.currentDaemonOperationProfile;
    }
    return QuarvelOperationFileAccess::writeRunFile(file, text.toUtf8(), profile).ok();
}

bool DriverListPlacement::setSourceFileContents(const QString &list, int engine)
{
    const QString target = sourceFile(engine);
    QString text;
    if (target.isEmpty() || !QFile::exists(list) || !readText(list, &text))
        return false;
    QFile::remove(target);
    bool restore = false;
    {
        std::lock_guard lock(mState.lock());
        restore = mState.isRestore;
    }
    if (restore) {
        QStringList lines = text.split(QLatin1Char('\n'));
        const QString parent = lines.takeFirst();
        {
            std::lock_guard lock(mState.lock());
            mState.mFolderForRelativeRestoreRead = parent;
        }
        text = lines.join(QLatin1Char('\n'));
    }
    const bool written = write(target, text);
    QFile::remove(list);
    return written;
}

QString DriverListPlacement::setRestoreSourceFileContents(const QString &list, int engine)
{
    bool storage = false;
    {
        std::lock_guard lock(mState.lock());
        storage = mState.mIsVornUser;
    }
    const QString target = sourceFile(engine);
    QString text;
    if (target.isEmpty() || !QFile::exists(list) || !readText(list, &text))
        return storage ? QStringLiteral("/") : QString();
    QFile::remove(target);
    QStringList lines = text.split(QLatin1Char('\n'));
    const QString parent = lines.takeFirst();
    if (storage)
        for (QString &line : lines)
            line = parent + QLatin1Char('/') + line;
    write(target, lines.join(QLatin1Char('\n')));
    return storage ? QStringLiteral("/") : parent;
}
