#include "app/onlinebackup/TimeMachineList.h"

#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

QString TimeMachineList::path() const
{
    QString format = ZPLocalizedString(QStringLiteral("TimeMachineBakcupFilePath"));
    format.replace(QStringLiteral("%@"), mUserName ? mUserName() : QString());
    return QDir::cleanPath(StandardPath::expandTilde(format));
}

QStringList TimeMachineList::paths() const
{
    return BackupSetFiles::readArray(path());
}

void TimeMachineList::write(const QStringList &paths) const
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    BackupSetFiles::writeArray(path(), paths);
}

void TimeMachineList::notify() const
{
    if (mNotify)
        mNotify();
}

void TimeMachineList::handleNode(const QString &name, const QString &treePath, bool isOn)
{
    if (name != kFolderName)
        return;
    const bool exists = QFileInfo::exists(path());
    if (!isOn) {
        QStringList list = exists ? paths() : QStringList();
        list << SelectionPaths::rootForm(treePath);
        write(list);
    } else if (exists) {
        QStringList list = paths();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString &listed = list.at(i);
            // Listed paths are root forms beginning with "/", so the suffix test is component-wise.
            if (listed.startsWith(QLatin1Char('/')) && listed.size() > 1 &&
                (treePath == listed || treePath.endsWith(listed))) {
                list.removeAt(i);
                write(list);
                break;
            }
        }
    }
    notify();
}

void TimeMachineList::handlePath(const QString &path)
{
    if (QFileInfo(path).fileName() != kFolderName)
        return;
    if (QFileInfo::exists(this->path())) {
        QStringList list = paths();
        list.removeAll(path);
        write(list);
    }
    notify();
}

void TimeMachineList::clear()
{
    if (!QFileInfo::exists(path()) || paths().isEmpty())
        return;
    write({});
    notify();
}
