#include "common/account/QuarvelEngineSecretFiles.h"

#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/FileModes.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemErrorText.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kFolderPrefix = QStringLiteral(".engine-secrets-");
}

QuarvelEngineSecretFiles::QuarvelEngineSecretFiles(const QString &parentFolder,
                                                   const std::optional<SafeFile::Owner> &owner)
    : mOwner(owner)
{
    QDir().mkpath(parentFolder);
    if (mOwner && ::geteuid() == 0 && mOwner->uid != 0) {
        // The user passes through the parent to the folder made for it, and sees nothing else.
        struct stat st {};
        if (::lstat(QFile::encodeName(parentFolder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == 0)
            FileModes::setMode(parentFolder, 0711);
    }
    QByteArray pattern =
        QFile::encodeName(QDir(parentFolder).filePath(kFolderPrefix + QStringLiteral("XXXXXX")));
    // mkdtemp makes the folder 0700 and never reuses an existing one.
    if (::mkdtemp(pattern.data()))
        mFolder = QFile::decodeName(pattern);
    else
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Cannot create the engine's secret folder in %1: %2")
                .arg(parentFolder, SystemErrorText::of(errno)),
            true);
}

QuarvelEngineSecretFiles::~QuarvelEngineSecretFiles()
{
    remove();
}

QString QuarvelEngineSecretFiles::writeSecret(const QString &name, const QString &value)
{
    if (!isValid())
        return {};
    const QString path = mFolder + QLatin1Char('/') + name;
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    bool written = SafeFile::writeAll(fd, value.toUtf8()) && ::fsync(fd) == 0;
    if (written && mOwner && ::geteuid() == 0)
        written = ::fchown(fd, mOwner->uid, mOwner->gid) == 0 && ::fchmod(fd, 0400) == 0 && giveFolder();
    ::close(fd);
    if (!written) {
        ::unlink(native.constData());
        return {};
    }
    if (!mFiles.contains(path))
        mFiles.append(path);
    return path;
}

bool QuarvelEngineSecretFiles::giveFolder()
{
    const int fd =
        ::open(QFile::encodeName(mFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool given = ::fchown(fd, mOwner->uid, mOwner->gid) == 0 && ::fchmod(fd, 0500) == 0;
    ::close(fd);
    return given;
}

QString QuarvelEngineSecretFiles::passwordFileArgument(const QString &encodedPassword)
{
    const QString path = writeSecret(QStringLiteral("password"), encodedPassword);
    return path.isNull() ? QString() : QStringLiteral("--password-file=") + path;
}

QString QuarvelEngineSecretFiles::privateKeyArgument(const QString &encodedPrivateKey)
{
    const QString path = writeSecret(QStringLiteral("key"), encodedPrivateKey);
    return path.isNull() ? QString() : QStringLiteral("--pvt-key=") + path;
}

QString QuarvelEngineSecretFiles::pvtKeySessionFileForUser(const QString &user,
                                                           const QString &encodedPrivateKey)
{
    ZPBackupProgressLogger *logger = ZPBackupProgressLogger::progressLogger();
    if (encodedPrivateKey.isNull())
        logger->logDaemonTrace(QStringLiteral("No stored private key for account %1").arg(user), true);
    const QString path = writeSecret(QStringLiteral("key"), encodedPrivateKey);
    if (path.isNull())
        logger->logDaemonTrace(
            QStringLiteral("The private-key file of account %1 could not be written").arg(user), true);
    return path;
}

QString QuarvelEngineSecretFiles::argumentsFileArgument(const QStringList &arguments)
{
    const QString path = writeSecret(QStringLiteral("arguments"), arguments.join(QLatin1Char('\n')));
    return path.isNull() ? QString() : QStringLiteral("--utf8-cmd=") + path;
}

void QuarvelEngineSecretFiles::sweep(const QString &parentFolder)
{
    const QDir parent(parentFolder);
    const QStringList left =
        parent.entryList({kFolderPrefix + QLatin1Char('*')},
                         QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : left)
        ZPUtility::removeFolder(parent.filePath(name));
}

void QuarvelEngineSecretFiles::remove()
{
    for (const QString &file : std::as_const(mFiles))
        ::unlink(QFile::encodeName(file).constData());
    mFiles.clear();
    if (!mFolder.isEmpty())
        ::rmdir(QFile::encodeName(mFolder).constData());
    mFolder.clear();
}
