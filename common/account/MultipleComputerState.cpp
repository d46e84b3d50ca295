#include "account/MultipleComputerState.h"

#include "logging/ZPBackupProgressLogger.h"
#include "platform/FileSideLock.h"
#include "platform/PropertyList.h"
#include "platform/StandardPath.h"
#include "platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kKey = QStringLiteral("MultiplePCStateFilePath");

bool isDictionary(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

} // namespace

MultipleComputerState::MultipleComputerState(QVariantMap root) : mRoot(std::move(root)) {}

QString MultipleComputerState::configuredPath()
{
    const QString value = ZPLocalizedString(kKey);
    return value == kKey ? QString() : value;
}

QString MultipleComputerState::ownPath()
{
    const QString value = configuredPath();
    return value.isEmpty() ? QString() : StandardPath::standardize(StandardPath::expandTilde(value));
}

MultipleComputerState MultipleComputerState::readFile(const QString &path)
{
    if (path.isEmpty())
        return MultipleComputerState();
    return MultipleComputerState(PropertyList::readDictionary(path));
}

QVariantMap MultipleComputerState::entry(const QString &account) const
{
    return mRoot.value(account).toMap();
}

std::optional<QString> MultipleComputerState::storedName(const QString &account) const
{
    const QVariant name = entry(account).value(kFolderName);
    if (name.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return name.toString();
}

QString MultipleComputerState::nameOr(const QString &account, const QString &fallback) const
{
    return storedName(account).value_or(fallback);
}

bool MultipleComputerState::isEnabled(const QString &account) const
{
    return entry(account).value(kEnabled).toString() == QLatin1String("1");
}

QString MultipleComputerState::enabledFolder(const QString &account) const
{
    return isEnabled(account) ? entry(account).value(kFolderName).toString() : QString();
}

bool MultipleComputerState::updateEntry(const QString &path, const QString &account, const Change &change)
{
    if (path.isEmpty() || account.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const FileSideLock lock(path);
    if (QFileInfo(path).isSymLink()) {
        // A link could merge another file's content into ours: the state file is a plain file only.
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("Multiple-computer state file is a link, not changed: %1").arg(path), true);
        return false;
    }
    QVariantMap root;
    if (QFileInfo::exists(path)) {
        const QVariant content = PropertyList::read(path);
        if (!isDictionary(content)) {
            // Never replace what cannot be read: it may be another program's half-written file.
            ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
                QStringLiteral("Multiple-computer state file is not a dictionary: %1").arg(path), true);
            return false;
        }
        root = content.toMap();
    }
    QVariantMap own = root.value(account).toMap();
    if (!change(own))
        return false;
    root.insert(account, own);
    return PropertyList::write(path, root);
}
