#include "app/restore/RestoreDestination.h"

#include "common/categories/DirectiryCreation.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>
#include <QFileInfo>

RestoreDestination::RestoreDestination(QString userFolder) : mUserFolder(std::move(userFolder)) {}

QString RestoreDestination::filePath() const { return mUserFolder + QStringLiteral("/RestorePath"); }

QString RestoreDestination::defaultDestination()
{
    return QVAccountFiles::setting(QStringLiteral("DefaultRestoreLocation"));
}

QString RestoreDestination::resolve(Use use) const
{
    const QString file = filePath();
    const std::optional<QString> saved = QVAccountFiles::readText(file);
    if (saved && !saved->isEmpty()) {
        if (use == Use::Restore && !QFileInfo(*saved).isDir())
            createDirectoryHierarchyAtPath(*saved);
        return *saved;
    }
    const QString fallback = defaultDestination();
    if (use == Use::Restore)
        createDirectoryHierarchyAtPath(fallback);
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
        QVAccountFiles::writeText(file, fallback);
    return fallback;
}

bool RestoreDestination::choose(const QString &folder, QString *message) const
{
    if (folder.isEmpty() || !ZPUtilityBase::isWritableFileAtPath(folder)) {
        if (message)
            *message = QStringLiteral("The destination folder selected does not have write permission");
        return false;
    }
    QVAccountFiles::writeText(filePath(), folder);
    return true;
}
