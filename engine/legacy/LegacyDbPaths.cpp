#include "engine/legacy/LegacyDbPaths.h"

#include "common/platform/BoundedXmlReader.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Attribute values are escaped: a nickname is the user's own text and must not end the attribute.
QString escaped(const QString &value)
{
    return value.toHtmlEscaped();
}

QString entryAttributes(const LegacyDbPaths::Entry &e, const QString &gap)
{
    return QStringLiteral("<dbpathinfo%1serverroot=\"%2\" deviceid=\"%3\" dbpath=\"%4\" nickname=\"%5\"  />")
        .arg(gap, escaped(e.serverRoot), escaped(e.deviceId), escaped(e.dbPath), escaped(e.nickname));
}

// A kept entry as text() writes it.
QString keptPiece(const LegacyDbPaths::Entry &e)
{
    return QStringLiteral(" \n %1\n ").arg(entryAttributes(e, QStringLiteral(" ")));
}

} // namespace

QList<LegacyDbPaths::Entry> LegacyDbPaths::keptEntries(const QString &previousText, const QString &serverRoot,
                                                       qint64 room, int *leftOut)
{
    QList<Entry> kept;
    int left = 0;
    for (const QString &line : previousText.split(QLatin1Char('\n'))) {
        // A line of a file on the user's drive.
        BoundedXmlReader reader(line);
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes attributes = reader.stream().attributes();
            if (!attributes.hasAttribute(QStringLiteral("serverroot")))
                continue;
            Entry e;
            e.serverRoot = attributes.value(QStringLiteral("serverroot")).toString();
            e.deviceId = attributes.value(QStringLiteral("deviceid")).toString();
            e.dbPath = attributes.value(QStringLiteral("dbpath")).toString();
            e.nickname = attributes.value(QStringLiteral("nickname")).toString();
            if (e.serverRoot == serverRoot)
                continue;
            // Escaping grows a value (a quote six times over) and every entry is written whole.
            if (room >= 0) {
                const qint64 size = keptPiece(e).toUtf8().size();
                if (size > room) {
                    ++left;
                    continue;
                }
                room -= size;
            }
            kept << e;
        }
    }
    if (leftOut)
        *leftOut = left;
    return kept;
}

LegacyDbPaths::Entry LegacyDbPaths::currentEntry(const QString &serverRoot, const QString &deviceId,
                                                 const QString &userName, const QString &destinationPath)
{
    Entry e;
    e.serverRoot = serverRoot;
    e.deviceId = deviceId.size() > 8 ? deviceId.mid(4, deviceId.size() - 8) : deviceId;
    e.dbPath = QDir::cleanPath(QStringLiteral("/LDBNEW/%1/%2.vuder").arg(serverRoot, userName));
    e.nickname = QFileInfo(destinationPath).fileName();
    return e;
}

QString LegacyDbPaths::text(const QList<Entry> &kept, const Entry &current)
{
    QString out = QStringLiteral("<dbpaths> \n");
    for (const Entry &e : kept)
        out += keptPiece(e);
    out += QStringLiteral(" \n  %1\n </dbpaths> ").arg(entryAttributes(current, QStringLiteral("  ")));
    return out.replace(QStringLiteral("_Dedup.zpenc"), QStringLiteral(".vuder"));
}

QString LegacyDbPaths::update(const QString &destinationPath, const QString &serverRoot, const QString &deviceId,
                              const QString &userName, const QString &profile,
                              const std::function<void(const QString &)> &trace)
{
    const auto say = [&](const QString &line) {
        if (trace)
            trace(line);
    };
    say(QStringLiteral("start create dbpaths.xml"));
    const QString parent = QFileInfo(QDir::cleanPath(destinationPath)).path();
    const QString file = parent + QStringLiteral("/dbpaths.xml");
    // The drive's earlier file: a plain file, never a link, read with the profile user's rights.
    const Result<QByteArray> previous = QuarvelOperationFileAccess::readFile(file, profile, 1024 * 1024);
    const QByteArray read = previous ? previous.value() : QByteArray();
    int leftOut = 0;
    const QList<Entry> kept = keptEntries(QString::fromUtf8(read), serverRoot, read.size(), &leftOut);
    if (leftOut > 0)
        say(QStringLiteral(
                "dbpaths.xml: %1 entries left out, written back they would be larger than the file")
                .arg(leftOut));
    say(QStringLiteral("======databasePathInfo 2 %1").arg(kept.size()));
    const QString content = text(kept, currentEntry(serverRoot, deviceId, userName, destinationPath));
    if (!QuarvelOperationFileAccess::makeFolder(parent, profile, 0755) ||
        !QuarvelOperationFileAccess::replaceFile(file, content.toUtf8(), profile, 0644)) {
        say(QStringLiteral("dbpaths.xml could not be written in %1").arg(parent));
        return {};
    }
    const QString destination = parent + QLatin1Char('/') + serverRoot;
    say(QStringLiteral("======getDiskId disid = %1 isDiskID %2").arg(serverRoot, deviceId));
    return destination;
}
