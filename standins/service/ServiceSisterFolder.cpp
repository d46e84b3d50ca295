#include "standins/service/ServiceSisterFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool lstatOf(const QString &path, struct stat *info)
{
    return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QString pacificListingDate(qint64 seconds)
{
    static const QTimeZone pacific(QByteArrayLiteral("America/Los_Angeles"));
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(seconds, pacific),
                                 QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
}

qint64 treeSize(const QString &folder)
{
    qint64 total = 0;
    for (const QString &name : entriesOf(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat info {};
        if (!lstatOf(path, &info))
            continue;
        if (S_ISDIR(info.st_mode))
            total += treeSize(path);
        else if (S_ISREG(info.st_mode))
            total += info.st_size;
    }
    return total;
}

// Removes `path` (shown as `shown`), children first, links as themselves; false at the first failure.
bool removeTree(const QString &path, const QString &shown, QStringList *lines)
{
    struct stat info {};
    if (!lstatOf(path, &info))
        return false;
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            return false;
        lines->append(QStringLiteral("unlink ") + shown);
        return true;
    }
    for (const QString &name : entriesOf(path))
        if (!removeTree(path + QLatin1Char('/') + name, shown + QLatin1Char('/') + name, lines))
            return false;
    if (::rmdir(QFile::encodeName(path).constData()) != 0)
        return false;
    lines->append(QStringLiteral("rmdir ") + shown);
    return true;
}

} // namespace

QString ServiceSisterFolder::unspell(QString path)
{
    return path.replace(QLatin1String("plus_encode_mac"), QLatin1String("+"))
        .replace(QLatin1String("and_encode_mac"), QLatin1String("&"))
        .replace(QLatin1String("star_encode_mac"), QLatin1String("*"));
}

std::optional<QStringList> ServiceSisterFolder::parts(const QString &path)
{
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return std::nullopt;
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts;
}

QString ServiceSisterFolder::place(const QStringList &parts) const
{
    struct stat info {};
    QString place = mRoot;
    if (!lstatOf(place, &info) || !S_ISDIR(info.st_mode))
        return {};
    for (const QString &part : parts) {
        place += QLatin1Char('/') + part;
        if (!lstatOf(place, &info) || S_ISLNK(info.st_mode))
            return {};
    }
    return place;
}

std::optional<QStringList> ServiceSisterFolder::listing(const QString &path) const
{
    const auto below = parts(path);
    const QString folder = below ? place(*below) : QString();
    struct stat info {};
    if (folder.isEmpty() || !lstatOf(folder, &info) || !S_ISDIR(info.st_mode))
        return std::nullopt;
    const QString prefix = below->isEmpty() ? QString() : below->join(QLatin1Char('/')) + QLatin1Char('/');
    QStringList records;
    for (const QString &name : entriesOf(folder)) {
        struct stat entry {};
        if (!lstatOf(folder + QLatin1Char('/') + name, &entry))
            continue;
        records.append(QStringLiteral("%1//%2%3|%4|%5|%6")
                           .arg(mUser, prefix, name,
                                QString::number(S_ISDIR(entry.st_mode) ? 0 : qint64(entry.st_size)),
                                pacificListingDate(entry.st_mtim.tv_sec), QString::number(entry.st_mode, 8)));
    }
    return records;
}

std::optional<qint64> ServiceSisterFolder::size(const QString &path) const
{
    const auto below = parts(path);
    const QString found = below ? place(*below) : QString();
    struct stat info {};
    if (found.isEmpty() || !lstatOf(found, &info))
        return std::nullopt;
    return S_ISDIR(info.st_mode) ? treeSize(found) : qint64(info.st_size);
}

std::optional<QStringList> ServiceSisterFolder::remove(const QString &path) const
{
    const auto below = parts(path);
    if (!below || below->isEmpty())
        return std::nullopt;
    // The last part may itself be a link: it is removed, not followed.
    QStringList parents = *below;
    const QString name = parents.takeLast();
    const QString folder = place(parents);
    struct stat info {};
    if (folder.isEmpty() || !lstatOf(folder, &info) || !S_ISDIR(info.st_mode))
        return std::nullopt;
    QStringList lines;
    const QString shown = QLatin1Char('/') + mUser + QLatin1Char('/') + below->join(QLatin1Char('/'));
    if (!removeTree(folder + QLatin1Char('/') + name, shown, &lines) && lines.isEmpty())
        return std::nullopt;
    return lines;
}
