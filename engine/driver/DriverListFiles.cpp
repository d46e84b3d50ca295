#include "engine/driver/DriverListFiles.h"

#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include <QFileInfo>

namespace {
QString numbered(QString format, qint64 number)
{
    return format.replace(QStringLiteral("%ld"), QString::number(number));
}
} // namespace

DriverListFiles::DriverListFiles(Paths paths, bool storageAccount, std::function<void(const QString &)> trace)
    : mPaths(std::move(paths)), mStorageAccount(storageAccount), mTrace(std::move(trace))
{
}

QString DriverListFiles::listPath(qint64 number) const
{
    return numbered(mPaths.listFormat, number);
}

QString DriverListFiles::smallListPath(qint64 number) const
{
    return numbered(mPaths.smallListFormat, number);
}

bool DriverListFiles::recreateFolder() const
{
    const Result<bool> made = QuarvelOperationFolder::recreateRunFolder(mPaths.folder);
    if (made)
        return true;
    if (mTrace)
        mTrace(QStringLiteral("The list folder %1 could not be made: %2").arg(mPaths.folder, made.error()));
    return false;
}

bool DriverListFiles::write(const QString &file, const QString &contents,
                            const std::optional<QString> &parentFolder) const
{
    const QString text =
        parentFolder && !mStorageAccount ? *parentFolder + QLatin1Char('\n') + contents : contents;
    // The folder may have gone with a cancel; lists outside it need their own folder too.
    const QString folder = QFileInfo(file).absolutePath();
    const Result<bool> made = QFileInfo(folder).isDir() ? Result<bool>::success(true)
                                                        : QuarvelOperationFolder::recreateRunFolder(folder);
    const Result<bool> written =
        made ? QuarvelOperationFileAccess::writeRunFile(file, text.toUtf8(), mPaths.profile) : made;
    if (written)
        return true;
    if (mTrace)
        mTrace(QStringLiteral("In writeFile -- file (%1) couldn't be written due to following error (%2)")
                   .arg(file, written.error()));
    return false;
}
