#include "standins/webdav/WebDavStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>

#include <sys/stat.h>

namespace {
bool isLinkOrMissing(const QString &path, bool *missing)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        *missing = true;
        return false;
    }
    *missing = false;
    return S_ISLNK(st.st_mode);
}

QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c()
        .toString(time.toTimeZone(QTimeZone::utc()), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
        .toLatin1();
}

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

QByteArray response(const QString &href, const QFileInfo &info)
{
    QByteArray xml = "<D:response><D:href>" + escaped(href) + "</D:href><D:propstat><D:prop>";
    if (info.isDir())
        xml += "<D:resourcetype><D:collection/></D:resourcetype>";
    else
        xml += "<D:resourcetype/><D:getcontentlength>" + QByteArray::number(info.size()) +
               "</D:getcontentlength>";
    xml += "<D:getlastmodified>" + httpDate(info.lastModified()) + "</D:getlastmodified>";
    xml += "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    return xml;
}
} // namespace

WebDavStore::WebDavStore(QString root) : mRoot(QDir::cleanPath(std::move(root))) {}

QString WebDavStore::localPath(const QString &path) const
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = mRoot;
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QChar(0)))
            return {};
        current += QLatin1Char('/') + part;
    }
    // Every step must be a real folder or file, never a link.
    QString step = mRoot;
    for (const QString &part : parts) {
        step += QLatin1Char('/') + part;
        bool missing = false;
        if (isLinkOrMissing(step, &missing))
            return {};
        if (missing)
            break;
    }
    return current;
}

WebDavStore::Answer WebDavStore::put(const QString &path, const QByteArray &body)
{
    const QString local = localPath(path);
    if (local.isEmpty() || local == mRoot)
        return {403, "refused path\n", "text/plain"};
    const QFileInfo parent(QFileInfo(local).path());
    if (!parent.isDir())
        return {409, "parent collection missing\n", "text/plain"};
    if (QFileInfo(local).isDir())
        return {405, "a collection has that name\n", "text/plain"};
    const bool existed = QFileInfo::exists(local);
    const QString aside = local + QStringLiteral(".webdav-part");
    QFile::remove(aside);
    QFile file(aside);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(body) != body.size() || !file.flush()) {
        file.remove();
        return {507, "cannot store\n", "text/plain"};
    }
    file.close();
    if (::rename(QFile::encodeName(aside).constData(), QFile::encodeName(local).constData()) != 0) {
        QFile::remove(aside);
        return {500, "cannot store\n", "text/plain"};
    }
    return {existed ? 204 : 201, {}, {}};
}

WebDavStore::Answer WebDavStore::mkcol(const QString &path)
{
    const QString local = localPath(path);
    if (local.isEmpty() || local == mRoot)
        return {403, "refused path\n", "text/plain"};
    if (QFileInfo::exists(local))
        return {405, "exists\n", "text/plain"};
    if (!QFileInfo(QFileInfo(local).path()).isDir())
        return {409, "parent collection missing\n", "text/plain"};
    return QDir().mkdir(local) ? Answer{201, {}, {}} : Answer{507, "cannot create\n", "text/plain"};
}

WebDavStore::Answer WebDavStore::get(const QString &path)
{
    const QString local = localPath(path);
    QFile file(local);
    if (local.isEmpty() || QFileInfo(local).isDir() || !file.open(QIODevice::ReadOnly))
        return {404, "not found\n", "text/plain"};
    return {200, file.readAll(), "application/octet-stream"};
}

WebDavStore::Answer WebDavStore::remove(const QString &path)
{
    const QString local = localPath(path);
    if (local.isEmpty() || local == mRoot)
        return {403, "refused path\n", "text/plain"};
    const QFileInfo info(local);
    if (!info.exists())
        return {404, "not found\n", "text/plain"};
    const bool done = info.isDir() ? QDir(local).removeRecursively() : QFile::remove(local);
    return done ? Answer{204, {}, {}} : Answer{500, "cannot delete\n", "text/plain"};
}

WebDavStore::Answer WebDavStore::propfind(const QString &path, int depth)
{
    const QString local = localPath(path);
    const QFileInfo info(local);
    if (local.isEmpty() || !info.exists())
        return {404, "not found\n", "text/plain"};
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">";
    QString href = path;
    if (info.isDir() && !href.endsWith(QLatin1Char('/')))
        href += QLatin1Char('/');
    xml += response(href, info);
    if (depth > 0 && info.isDir()) {
        const QFileInfoList entries =
            QDir(local).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (entry.isSymLink())
                continue;
            xml += response(href + entry.fileName() + (entry.isDir() ? QStringLiteral("/") : QString()), entry);
        }
    }
    xml += "</D:multistatus>";
    return {207, xml, "application/xml; charset=utf-8"};
}
