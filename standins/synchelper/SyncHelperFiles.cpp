#include "standins/synchelper/SyncHelperFiles.h"

#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

SyncHelperFiles::SyncHelperFiles(QString detailsPath, QString selectivePath)
    : mDetails(std::move(detailsPath)), mSelective(std::move(selectivePath))
{
}

QVariantMap SyncHelperFiles::details() const
{
    return PropertyList::readDictionary(mDetails);
}

QVariant SyncHelperFiles::accountEntry(const QString &file) const
{
    if (file.isEmpty())
        return {};
    return PropertyList::readDictionary(file).value(mAccount.user.toLower());
}

bool SyncHelperFiles::isEnabled() const
{
    return mAccount.enableState.isEmpty() || accountEntry(mAccount.enableState).toBool();
}

bool SyncHelperFiles::isUnlinked() const
{
    return accountEntry(mAccount.unlink).toBool();
}

QString SyncHelperFiles::syncFolder() const
{
    const QString referenced = accountEntry(mAccount.folderReference).toString();
    if (!referenced.isEmpty())
        return referenced;
    return details().value(QStringLiteral("Sync container path")).toString();
}

bool SyncHelperFiles::update(const QVariantMap &values)
{
    if (mDetails.isEmpty())
        return false;
    QVariantMap details = PropertyList::readDictionary(mDetails);
    for (auto it = values.begin(); it != values.end(); ++it)
        details.insert(it.key(), it.value());
    return PropertyList::write(mDetails, details);
}

bool SyncHelperFiles::setPaused(bool paused)
{
    return update({{QStringLiteral("Pause"), paused ? QStringLiteral("1") : QStringLiteral("0")}});
}

bool SyncHelperFiles::writeQuota()
{
    return update({{QStringLiteral("USEDQUOTASIZE"), kUsedQuota}, {QStringLiteral("TOTALQUOTASIZE"), kTotalQuota}});
}

QStringList SyncHelperFiles::applySelectiveSync() const
{
    QStringList removed;
    const QString container = syncFolder();
    if (container.isEmpty() || mSelective.isEmpty() || isUnlinked())
        return removed;
    const QVariantMap entries = PropertyList::readDictionary(mSelective);
    const QString root = QDir::cleanPath(container);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.value().toString() != QLatin1String("0"))
            continue;
        const QString relative = QDir::cleanPath(it.key());
        if (relative.isEmpty() || relative == QLatin1String("/") || relative.split(QLatin1Char('/')).contains(QLatin1String("..")))
            continue;
        const QString local = QDir::cleanPath(root + QLatin1Char('/') + relative);
        if (!local.startsWith(root + QLatin1Char('/')))
            continue;
        if (passesThroughLink(root, relative))
            continue;
        const QFileInfo info(local);
        if (info.isSymLink()) {
            QFile::remove(local);
            removed << relative;
        } else if (info.isDir() && QDir(local).removeRecursively()) {
            removed << relative;
        }
    }
    return removed;
}

bool SyncHelperFiles::passesThroughLink(const QString &root, const QString &relative)
{
    QString step = QDir::cleanPath(root);
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < parts.size(); ++i) {
        step += QLatin1Char('/') + parts.at(i);
        if (QFileInfo(step).isSymLink())
            return true;
    }
    return false;
}

bool SyncHelperFiles::isSelected(const QString &path) const
{
    if (mSelective.isEmpty())
        return true;
    const QVariantMap entries = PropertyList::readDictionary(mSelective);
    for (QString folder = QFileInfo(QDir::cleanPath(path)).path(); folder.size() > 1;
         folder = QFileInfo(folder).path()) {
        const auto it = entries.constFind(folder);
        if (it != entries.cend())
            return it->toString() != QLatin1String("0");
    }
    return true;
}

bool SyncHelperFiles::isPaused() const
{
    const QVariant pause = details().value(QStringLiteral("Pause"));
    return pause.toString() == QLatin1String("1") || pause.toString() == QLatin1String("true");
}

bool SyncHelperFiles::writeRequest(const QString &path, const QVariantList &request)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PropertyList::write(path, request);
}
