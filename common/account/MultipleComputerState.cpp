#include "common/account/MultipleComputerState.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/FileSideLock.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isDictionary(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

QString configured(const QString &key)
{
    const QString value = ZPLocalizedString(key);
    return value == key ? QString() : value;
}

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, true);
}

} // namespace

MultipleComputerState::MultipleComputerState(QVariantMap root) : mRoot(std::move(root)) {}

QString MultipleComputerState::machineWidePath()
{
    const QString value = configured(kMachineWideKey);
    return value.isEmpty() ? QString() : StandardPath::standardize(StandardPath::expandTilde(value));
}

QString MultipleComputerState::configuredProfilePath()
{
    return configured(kProfileKey);
}

QString MultipleComputerState::ownPath()
{
    const QString value = configuredProfilePath();
    return value.isEmpty() ? QString() : StandardPath::standardize(StandardPath::expandTilde(value));
}

MultipleComputerState MultipleComputerState::readFile(const QString &path)
{
    if (path.isEmpty())
        return MultipleComputerState();
    return MultipleComputerState(PropertyList::readDictionary(path));
}

MultipleComputerState MultipleComputerState::overlay(const MultipleComputerState &own,
                                                     const MultipleComputerState &machineWide)
{
    QVariantMap root = machineWide.root();
    for (auto it = own.root().cbegin(); it != own.root().cend(); ++it)
        root.insert(it.key(), it.value());
    return MultipleComputerState(root);
}

MultipleComputerState MultipleComputerState::readOwnOver(const QString &machineWide)
{
    return overlay(readFile(ownPath()), readFile(machineWide));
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

bool MultipleComputerState::updateEntry(const QString &path, const QString &account, const Change &change,
                                        const QVariantMap &seed, mode_t mode)
{
    if (path.isEmpty() || account.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const FileSideLock lock(path);
    if (QFileInfo(path).isSymLink()) {
        // A link could merge another file's content into ours: the state file is a plain file only.
        trace(QStringLiteral("Multiple-computer state file is a link, not changed: %1").arg(path));
        return false;
    }
    QVariantMap root;
    if (QFileInfo::exists(path)) {
        const QVariant content = PropertyList::read(path);
        if (!isDictionary(content)) {
            // Never replace what cannot be read: it may be another program's half-written file.
            trace(QStringLiteral("Multiple-computer state file is not a dictionary: %1").arg(path));
            return false;
        }
        root = content.toMap();
    }
    QVariantMap own = root.contains(account) ? root.value(account).toMap() : seed;
    if (!change(own))
        return false;
    root.insert(account, own);
    return PropertyList::write(path, root, PropertyList::Format::Xml, nullptr, mode);
}

bool MultipleComputerState::updateOwnEntry(const QString &account, const Change &change)
{
    return updateEntry(ownPath(), account, change, readFile(machineWidePath()).entry(account));
}
