#include "engine/legacy/LegacyDbPaths.h"

#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDir>
#include <QFileInfo>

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
    return DBPathsFile::text(kept, current, QStringLiteral(".vuder"));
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
    const QList<Entry> kept =
        DBPathsFile::keptLines(QString::fromUtf8(read), serverRoot, read.size(), &leftOut);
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
