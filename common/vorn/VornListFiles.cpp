#include "common/vorn/VornListFiles.h"

#include "common/platform/SafeFile.h"
#include "common/platform/UserRuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

QString VornListFiles::privateFolder(const QString &folder, QString *error)
{
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const Result<QString> made = UserRuntimeFolder::makePrivate(folder);
    if (!made) {
        if (error)
            *error = made.error();
        return QString();
    }
    return made.value();
}

QString VornListFiles::writeUnique(const QString &folder, const QString &prefix, const QStringList &lines,
                                   QString *error)
{
    const QString checked = privateFolder(folder, error);
    if (checked.isEmpty())
        return QString();
    QByteArray name = QFile::encodeName(checked + QLatin1Char('/') + prefix) + "-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC); // exclusive, 0600
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot create a list file in %1").arg(checked);
        return QString();
    }
    const bool written = SafeFile::writeAll(fd, lines.join(QLatin1Char('\n')).toUtf8());
    ::close(fd);
    if (!written) {
        ::unlink(name.constData());
        if (error)
            *error = QStringLiteral("cannot write a list file in %1").arg(checked);
        return QString();
    }
    return QFile::decodeName(name);
}

bool VornListFiles::writeNew(const QString &path, const QStringList &lines, QString *error)
{
    const SafeFile::Result result =
        SafeFile::create(path, lines.join(QLatin1Char('\n')).toUtf8(), 0600, error);
    if (result == SafeFile::Result::Exists && error)
        *error = QStringLiteral("%1 exists already").arg(path);
    return result == SafeFile::Result::Written;
}

bool VornListFiles::isUnlistable(const QString &name)
{
    return name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')) ||
           name.contains(QChar(u'\0'));
}
