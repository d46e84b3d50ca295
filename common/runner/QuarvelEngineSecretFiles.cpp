#include "runner/QuarvelEngineSecretFiles.h"

#include "platform/SafeFile.h"
#include "utility/ZPBackupProgressLogger.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

QuarvelEngineSecretFiles::QuarvelEngineSecretFiles(const QString &parentFolder)
{
    QDir().mkpath(parentFolder);
    QByteArray pattern =
        QFile::encodeName(QDir(parentFolder).filePath(QStringLiteral(".engine-secrets-XXXXXX")));
    // mkdtemp makes the folder 0700 and never reuses an existing one.
    if (::mkdtemp(pattern.data()))
        mFolder = QFile::decodeName(pattern);
    else
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Cannot create the engine's secret folder in %1: %2")
                .arg(parentFolder, QString::fromLocal8Bit(std::strerror(errno))),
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
    const bool written = SafeFile::writeAll(fd, value.toUtf8()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(native.constData());
        return {};
    }
    if (!mFiles.contains(path))
        mFiles.append(path);
    return path;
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

QString QuarvelEngineSecretFiles::argumentsFileArgument(const QStringList &arguments)
{
    const QString path = writeSecret(QStringLiteral("arguments"), arguments.join(QLatin1Char('\n')));
    return path.isNull() ? QString() : QStringLiteral("--utf8-cmd=") + path;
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
