#include "common/platform/FolderIcon.h"

#include "common/platform/FileModes.h"
#include "common/platform/SafeFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray FolderIcon::withIcon(const QByteArray &entry, const QString &iconFile)
{
    const QByteArray iconLine = "Icon=" + iconFile.toUtf8();
    QList<QByteArray> lines = entry.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype group = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == "[Desktop Entry]") {
            group = i;
            continue;
        }
        if (group < 0)
            continue;
        if (lines[i].trimmed().startsWith('['))
            break; // the group ended without an icon: add it below
        if (lines[i].startsWith("Icon=") || lines[i].startsWith("Icon ")) {
            lines[i] = iconLine;
            return lines.join('\n') + '\n';
        }
    }
    if (group < 0) {
        lines.prepend(iconLine);
        lines.prepend("[Desktop Entry]");
    } else {
        lines.insert(group + 1, iconLine);
    }
    return lines.join('\n') + '\n';
}

bool FolderIcon::set(const QString &folder, const QString &iconFile, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!FileModes::isRealFolder(folder))
        return fail(QStringLiteral("%1 is not a folder").arg(folder));
    if (iconFile.isEmpty() || iconFile.contains(QLatin1Char('\n')))
        return fail(QStringLiteral("no icon file"));
    const QString path = folder + QStringLiteral("/.directory");
    QByteArray entry;
    mode_t mode = 0644;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) {
            ::close(fd);
            return fail(QStringLiteral("%1 is not a small regular file").arg(path));
        }
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle))
            entry = file.readAll();
        mode = st.st_mode & 0777;
    } else if (errno != ENOENT) {
        return fail(QStringLiteral("%1 cannot be read").arg(path));
    }
    QString why;
    if (!SafeFile::replace(path, withIcon(entry, iconFile), mode, &why))
        return fail(QStringLiteral("%1 not written: %2").arg(path, why));
    return true;
}
