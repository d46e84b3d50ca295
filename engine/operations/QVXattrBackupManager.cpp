#include "engine/operations/QVXattrBackupManager.h"

#include "engine/foundation/Backup.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/DirectoryEntries.h"
#include "engine/operations/QuarvelCoreOperationManager.h"
#include "common/platform/PropertyList.h"
#include "common/platform/QVXattrWrapper.h"
#include "common/platform/RegularFile.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemErrorText.h"

#include <QDir>
#include <QFile>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kSideSuffix = QStringLiteral(".idxlist");

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

QString sideFileName(const QString &item)
{
    return QStringLiteral(".__%1.idxlist").arg(item);
}

QVXattrBackupManager::Attributes userNamespace(const QVXattrBackupManager::Attributes &attributes)
{
    QVXattrBackupManager::Attributes kept;
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        if (it.key().startsWith(QLatin1String("user.")))
            kept.insert(it.key(), it.value());
    return kept;
}

QVariantMap asPropertyList(const QVXattrBackupManager::Attributes &attributes)
{
    QVariantMap map;
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVXattrBackupManager::Attributes fromPropertyList(const QVariant &value)
{
    QVXattrBackupManager::Attributes attributes;
    const QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.value().typeId() == QMetaType::QByteArray)
            attributes.insert(it.key(), it.value().toByteArray());
    return userNamespace(attributes);
}

// A side file the restore put in the user's folder; one larger than this is not read.
constexpr qint64 kMaxSideFileBytes = 64 * 1024 * 1024;

struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// One entry of the Time Machine folder with what goes into its side file.
struct SavedItem {
    QString name;
    QVariantMap content;
};

QList<SavedItem> readItems(const QString &database)
{
    QList<SavedItem> items;
    const int fd = DirectoryEntries::openFolder(database);
    if (fd < 0) {
        trace(QStringLiteral("Time Machine folder %1 could not be opened: %2")
                  .arg(database, SystemErrorText::of(errno)));
        return items;
    }
    DirectoryEntries entries(fd, DirectoryEntries::prefixOf(database));
    DirectoryEntries::Entry entry;
    while (entries.next(entry)) {
        SavedItem item;
        item.name = QFile::decodeName(entry.name);
        item.content.insert(item.name, asPropertyList(userNamespace(QVXattrWrapper::attributesOfEntry(fd, entry.name))));
        if (entry.isDirectory) {
            const int childFd = entries.openChild(entry);
            if (childFd >= 0) {
                DirectoryEntries children(childFd, DirectoryEntries::prefixOf(entry.path));
                DirectoryEntries::Entry child;
                while (children.next(child))
                    item.content.insert(QFile::decodeName(child.name),
                                        asPropertyList(userNamespace(
                                            QVXattrWrapper::attributesOfEntry(childFd, child.name))));
            }
        }
        items.append(item);
    }
    return items;
}

// Opens `folder` below `root`, one component at a time, never through a link; -1 when it is not
// at or below the root or cannot be reached.
int openBelowRoot(const QString &folder, const QString &root)
{
    const QString base = QDir::cleanPath(root);
    const QString target = QDir::cleanPath(folder);
    if (base.isEmpty() || !base.startsWith(QLatin1Char('/')) ||
        (target != base && !target.startsWith(base == QLatin1String("/") ? base : base + QLatin1Char('/'))))
        return -1;
    int fd = DirectoryEntries::openFolder(base);
    const QStringList parts = target.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (fd < 0 || part == QLatin1String(".."))
            break;
        const int next = ::openat(fd, QFile::encodeName(part).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// Reads and deletes one side file of the folder; an empty map when it is missing or broken.
QVariantMap takeSideFile(int folderFd, const QString &item)
{
    const QByteArray name = QFile::encodeName(sideFileName(item));
    const RegularFile::Opened opened = RegularFile::openAt(folderFd, name);
    if (opened.missing)
        return {};
    // Whatever stood there is taken away; only a regular file within the bound is read.
    ::unlinkat(folderFd, name.constData(), 0);
    RegularFile::Content read{{}, opened.error};
    if (opened.ok()) {
        const Fd fd(opened.fd);
        read = RegularFile::readAll(fd.fd, kMaxSideFileBytes);
    }
    QString error = read.error;
    const QVariant content = read.ok() ? PropertyList::fromData(read.bytes, &error) : QVariant();
    if (!error.isEmpty())
        trace(QStringLiteral("Attribute side file of %1 not read: %2").arg(item, error));
    return content.toMap();
}
} // namespace

void QVXattrBackupManager::install()
{
    QuarvelCoreOperationManager::setAttributeBackupManagerFactory(
        [] { return std::make_shared<QVXattrBackupManager>(); });
}

void QVXattrBackupManager::setAccount(const Account &account)
{
    std::lock_guard lock(mMutex);
    mAccount = account;
}

QVXattrBackupManager::Account QVXattrBackupManager::account() const
{
    std::lock_guard lock(mMutex);
    return mAccount;
}

void QVXattrBackupManager::storeXattributesForTimeMachine(const QString &database, const QString &folder)
{
    const QString profile = account().profile;
    QList<SavedItem> items;
    if (profile.isEmpty()) {
        items = readItems(database);
    } else if (!runWithProfileUserRights(profile, [&] {
                   items = readItems(database);
                   return true;
               })) {
        trace(QStringLiteral("Time Machine folder %1 could not be read as the user of %2").arg(database, profile));
        return;
    }
    for (const SavedItem &item : items) {
        const QString path = folder + QLatin1Char('/') + sideFileName(item.name);
        if (!SafeFile::replace(path, PropertyList::toData(item.content)))
            trace(QStringLiteral("Unable to write the file:(%1)").arg(path));
    }
}

QVXattrBackupManager &QVXattrBackupManager::SharedQVXattrBackupManager()
{
    static QVXattrBackupManager shared;
    return shared;
}

bool QVXattrBackupManager::resetXattributesForTimeMachine(const QString &folder,
                                                          const QString &restoreRoot) const
{
    const int fd = openBelowRoot(folder, restoreRoot);
    if (fd < 0) {
        trace(QStringLiteral("Attributes of %1 not restored: not reachable below %2").arg(folder, restoreRoot));
        return false;
    }
    DirectoryEntries entries(fd, DirectoryEntries::prefixOf(folder));
    QList<DirectoryEntries::Entry> items;
    DirectoryEntries::Entry entry;
    while (entries.next(entry))
        if (!QFile::decodeName(entry.name).endsWith(kSideSuffix))
            items.append(entry);
    for (const DirectoryEntries::Entry &item : items) {
        const QString name = QFile::decodeName(item.name);
        const QVariantMap content = takeSideFile(fd, name);
        if (content.isEmpty())
            continue;
        QVXattrWrapper::setAttributesOfEntry(fd, item.name, fromPropertyList(content.value(name)));
        if (!item.isDirectory)
            continue;
        const int childFd = entries.openChild(item);
        if (childFd < 0)
            continue;
        DirectoryEntries children(childFd, DirectoryEntries::prefixOf(item.path));
        DirectoryEntries::Entry child;
        while (children.next(child)) {
            const QString childName = QFile::decodeName(child.name);
            if (content.contains(childName))
                QVXattrWrapper::setAttributesOfEntry(childFd, child.name,
                                                     fromPropertyList(content.value(childName)));
        }
    }
    return true;
}

void QVXattrBackupManager::backupFile(const QString &folder, const QString &accountPath)
{
    const Account details = account();
    QStringList names;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (name.endsWith(kSideSuffix))
            names.append(name);
    const QString source = folder + QStringLiteral("/source.txt");
    QString error;
    if (!SafeFile::replace(source, names.join(QLatin1Char('\n')).toUtf8(), 0600, &error)) {
        // Without its list the upload would send nothing and look done.
        trace(QStringLiteral("Attribute lists of %1 not uploaded: the list of files for the transfer could not be "
                             "written in %1: %2")
                  .arg(folder, error));
        return;
    }

    const AccountType type = UserDS::userDsObject()->typeOfUser(details.userName);
    QString nickName;
    if (type == AccountType::DedupDBFetch || type == AccountType::Dedup) {
        const qsizetype next = accountPath.indexOf(QLatin1Char('/'), 1);
        nickName = accountPath.contains(QLatin1Char('/')) ? accountPath.mid(1, next < 0 ? -1 : next - 1) : QString();
    }
    const QString errorFile = StandardPath::standardize(folder + QStringLiteral("/error.rtf"));
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SafeFile::replace(errorFile, QByteArray());
        Backup uploader({.executable = details.executable,
                         .userName = details.userName,
                         .password = details.encodedPassword,
                         .port = details.port,
                         .serverIP = details.storageServer,
                         .errorFiles = errorFile,
                         .backupSetPath = folder + QLatin1Char('/'),
                         .serverPath = accountPath,
                         .isVornUser = details.isStorageServiceAccount,
                         .isDefaultKey = details.isDefaultKey,
                         .privateKeyPath = details.privateKey,
                         .backupType = details.isLocalBackup ? 1 : 0});
        uploader.setUploadLogFlag(false);
        uploader.setThumbnailUploadFlag(false);
        uploader.setNickName(nickName);
        uploader.setDeviceID(details.deviceID);
        uploader.setNewServerIP(details.serverIP);
        if (uploader.BackupData(source, accountPath) == 0)
            return;
        // The next attempt follows at once, as the older engine's did.
        trace(QStringLiteral("Attribute lists of %1: upload attempt %2 failed").arg(folder).arg(attempt));
    }
}
