#include "engine/legacy/LegacyDbPaths.h"

#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>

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

} // namespace

QList<LegacyDbPaths::Entry> LegacyDbPaths::keptEntries(const QString &previousText, const QString &serverRoot)
{
    QList<Entry> kept;
    for (const QString &line : previousText.split(QLatin1Char('\n'))) {
        QXmlStreamReader reader(line);
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!attributes.hasAttribute(QStringLiteral("serverroot")))
                continue;
            Entry e;
            e.serverRoot = attributes.value(QStringLiteral("serverroot")).toString();
            e.deviceId = attributes.value(QStringLiteral("deviceid")).toString();
            e.dbPath = attributes.value(QStringLiteral("dbpath")).toString();
            e.nickname = attributes.value(QStringLiteral("nickname")).toString();
            if (e.serverRoot != serverRoot)
                kept << e;
        }
    }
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
        out = QStringLiteral("%1 \n %2\n ").arg(out, entryAttributes(e, QStringLiteral(" ")));
    out = QStringLiteral("%1 \n  %2\n </dbpaths> ").arg(out, entryAttributes(current, QStringLiteral("  ")));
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
    const QList<Entry> kept =
        keptEntries(previous ? QString::fromUtf8(previous.value()) : QString(), serverRoot);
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
