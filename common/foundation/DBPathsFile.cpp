#include "common/foundation/DBPathsFile.h"

#include "common/platform/BoundedXmlReader.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kNull = QStringLiteral("(null)");
constexpr qint64 kMaxBytes = 1024 * 1024;

QString escaped(const QString &value)
{
    QString out = value.toHtmlEscaped();
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    out.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    out.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return out;
}

QString value(const QString &text)
{
    return escaped(text.isNull() ? kNull : text);
}

// A kept line as text() writes it.
QString keptPiece(const DBPathsFile::Line &l)
{
    return QStringLiteral(
               " \n <dbpathinfo serverroot=\"%1\" deviceid=\"%2\" dbpath=\"%3\" nickname=\"%4\"  />\n ")
        .arg(value(l.serverRoot), value(l.deviceId), value(l.dbPath), value(l.nickname));
}

// The text up to the current entry.
QString openingAndKept(const QList<DBPathsFile::Line> &kept)
{
    QString out = QStringLiteral("<dbpaths> \n");
    for (const DBPathsFile::Line &l : kept)
        out += keptPiece(l);
    return out;
}
} // namespace

QList<DBPathsFile::Line> DBPathsFile::lines(const QString &text)
{
    QList<Line> found;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // A line of a file its user may have written: no document type, so no entity to expand.
        BoundedXmlReader reader(line);
        QList<Line> inLine;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = reader.stream().attributes();
            if (!a.hasAttribute(QLatin1String("serverroot")))
                continue;
            const auto attribute = [&a](const char *name) {
                return a.hasAttribute(QLatin1String(name)) ? a.value(QLatin1String(name)).toString()
                                                           : QString();
            };
            inLine.append(
                {attribute("serverroot"), attribute("deviceid"), attribute("dbpath"), attribute("nickname")});
        }
        if (!reader.hasError())
            found += inLine;
    }
    return found;
}

QList<DBPathsFile::Line> DBPathsFile::keptLines(const QString &previousText, const QString &serverRoot,
                                                qint64 room, int *leftOut)
{
    QList<Line> kept;
    int left = 0;
    for (const Line &l : lines(previousText)) {
        if (l.serverRoot == serverRoot)
            continue;
        // Escaping grows a value (a quote six times over) and every line is written whole.
        if (room >= 0) {
            const qint64 size = keptPiece(l).toUtf8().size();
            if (size > room) {
                ++left;
                continue;
            }
            room -= size;
        }
        kept << l;
    }
    if (leftOut)
        *leftOut = left;
    return kept;
}

QString DBPathsFile::text(const QList<Line> &kept, const Line &current, const QString &listingName)
{
    QString out = openingAndKept(kept);
    out += QStringLiteral(
               " \n  <dbpathinfo  serverroot=\"%1\" deviceid=\"%2\" dbpath=\"%3\" nickname=\"%4\"  />\n "
               "</dbpaths> ")
               .arg(value(current.serverRoot), value(current.deviceId), value(current.dbPath),
                    value(current.nickname));
    return out.replace(QLatin1String("_Dedup.zpenc"), listingName);
}

QString DBPathsFile::pathForDestination(const QString &drive, const QString &account)
{
    const QString folder = QDir::cleanPath(
        StringFormat::format(ZPLocalizedString(QStringLiteral("LDBLocalFolder")), {drive, account}));
    return QFileInfo(folder).path() + QStringLiteral("/dbpaths.xml");
}

Result<QByteArray> DBPathsFile::compose(const QByteArray &oldText, const Entry &entry, const Trace &trace)
{
    if (trace)
        trace(QStringLiteral("start create dbpaths.xml"));
    if (entry.deviceId.size() <= 8)
        return Result<QByteArray>::failure(QStringLiteral("the device identifier is too short"));
    const Line added{entry.serverRoot, entry.deviceId.mid(4, entry.deviceId.size() - 8),
                     QDir::cleanPath(QStringLiteral("/LDBNEW/") + entry.serverRoot + QLatin1Char('/') +
                                     entry.account + QStringLiteral(".zpenc")),
                     entry.mpcName.mid(1)};
    // The file is the drive's: kept lines take no more than the file held, so it grows by the new
    // entry at most.
    const QList<Line> kept = keptLines(QString::fromUtf8(oldText), entry.serverRoot, oldText.size());
    if (trace)
        trace(QStringLiteral("======databasePathInfo 2 %1").arg(openingAndKept(kept)));
    return Result<QByteArray>::success(text(kept, added, QStringLiteral(".zpenc")).toUtf8());
}

Result<QString> DBPathsFile::createDBPathsXML(const QString &drive, const Entry &entry, const Trace &trace)
{
    const QString path = pathForDestination(drive, entry.account);
    QByteArray old;
    QFile file(path);
    if (!SafeFile::isSymbolicLink(path) && file.open(QIODevice::ReadOnly))
        old = file.read(kMaxBytes);
    file.close();
    const Result<QByteArray> text = compose(old, entry, trace);
    if (!text)
        return Result<QString>::failure(text.error());
    if (!QDir().mkpath(QFileInfo(path).path()))
        return Result<QString>::failure(QStringLiteral("cannot make the folder of ") + path);
    // Other computers of the account read the file from the drive: readable, written by its owner.
    QString error;
    if (!SafeFile::replace(path, text.value(), 0644, &error))
        return Result<QString>::failure(error);
    return Result<QString>::success(path);
}

QList<QPair<QString, QString>> DBPathsFile::devices(const QByteArray &text)
{
    QList<QPair<QString, QString>> found;
    for (const Line &l : lines(QString::fromUtf8(text))) {
        if (!l.nickname.isNull())
            found.append({l.serverRoot, l.nickname});
    }
    return found;
}
