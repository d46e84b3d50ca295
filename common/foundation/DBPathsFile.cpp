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

struct Attributes {
    QString serverRoot;
    QString deviceId;
    QString dbPath;
    QString nickname;
    bool hasNickname = false;
};

// One line as one XML document; nothing when it is not a well-formed element with a serverroot.
std::optional<Attributes> parseLine(const QString &line)
{
    // A line of a file its user may have written: no document type, so no entity to expand.
    BoundedXmlReader reader(line);
    std::optional<Attributes> found;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || found)
            continue;
        const QXmlStreamAttributes a = reader.stream().attributes();
        if (!a.hasAttribute(QLatin1String("serverroot")))
            return std::nullopt;
        auto value = [&a](const char *name) {
            return a.hasAttribute(QLatin1String(name)) ? a.value(QLatin1String(name)).toString() : kNull;
        };
        found = Attributes{value("serverroot"), value("deviceid"), value("dbpath"), value("nickname"),
                           a.hasAttribute(QLatin1String("nickname"))};
    }
    if (reader.hasError())
        return std::nullopt;
    return found;
}

QString element(const char *format, const Attributes &a)
{
    return QString::fromLatin1(format).arg(escaped(a.serverRoot), escaped(a.deviceId), escaped(a.dbPath),
                                           escaped(a.nickname));
}
} // namespace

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
    const Attributes added{entry.serverRoot, entry.deviceId.mid(4, entry.deviceId.size() - 8),
                           QDir::cleanPath(QStringLiteral("/LDBNEW/") + entry.serverRoot + QLatin1Char('/') +
                                           entry.account + QStringLiteral(".zpenc")),
                           entry.mpcName.mid(1)};
    QString text = QStringLiteral("<dbpaths> \n");
    // The file is the drive's: escaping grows a value (a quote six times over) and every entry is
    // written whole, so entries are kept only while they take no more than the file held, and the
    // file grows by the new entry at most.
    qint64 room = oldText.size();
    for (const QString &line : QString::fromUtf8(oldText).split(QLatin1Char('\n'))) {
        const std::optional<Attributes> old = parseLine(line);
        if (!old || old->serverRoot == entry.serverRoot)
            continue;
        const QString kept = element(
            " \n <dbpathinfo serverroot=\"%1\" deviceid=\"%2\" dbpath=\"%3\" nickname=\"%4\"  />\n ", *old);
        const qint64 size = kept.toUtf8().size();
        if (size > room)
            continue;
        room -= size;
        text += kept;
    }
    if (trace)
        trace(QStringLiteral("======databasePathInfo 2 %1").arg(text));
    text += element(" \n  <dbpathinfo  serverroot=\"%1\" deviceid=\"%2\" dbpath=\"%3\" nickname=\"%4\"  />\n "
                    "</dbpaths> ",
                    added);
    text.replace(QLatin1String("_Dedup.zpenc"), QLatin1String(".zpenc"));
    return Result<QByteArray>::success(text.toUtf8());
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
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const std::optional<Attributes> entry = parseLine(line.trimmed());
        if (entry && entry->hasNickname)
            found.append({entry->serverRoot, entry->nickname});
    }
    return found;
}
