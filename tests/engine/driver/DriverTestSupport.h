#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <pwd.h>
#include <unistd.h>

namespace drivertest {

inline QString self()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

inline QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

inline void writeFile(const QString &path, const QByteArray &bytes = {})
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// Sparse, so that large sizes cost no disk.
inline void sizedFile(const QString &path, qint64 size)
{
    writeFile(path);
    QFile(path).resize(size);
}

// "<folder>/f0000" ... in name order.
inline QStringList makeFiles(const QString &folder, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths << QStringLiteral("%1/f%2").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
        writeFile(paths.last(), "x");
    }
    return paths;
}

inline QStringList lines(const QString &text)
{
    return text == QLatin1String("<missing>") ? QStringList() : text.split(QLatin1Char('\n'));
}

} // namespace drivertest
