#include "engine/remote/ConsoleBackupSetText.h"

#include "common/utility/urlEncode.h"

#include <QDir>
#include <QVariantMap>

QStringList ConsoleBackupSetText::parse(const QString &decoded)
{
    QString text = decoded;
    text.remove(QStringLiteral("\\\\"));
    QStringList paths;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        QString path = line;
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        // Only the leading volume word goes: the same word further down the path is a folder.
        path.remove(0, slash < 0 ? path.size() : slash);
        path.remove(QLatin1Char('\\'));
        if (path.isEmpty())
            continue;
        path = QDir::cleanPath(path);
        paths.append(path);
    }
    return paths;
}

std::optional<QStringList> ConsoleBackupSetText::fromFetchReply(const QVariant &reply)
{
    QVariantMap answer;
    if (reply.typeId() == QMetaType::QVariantMap) {
        answer = reply.toMap();
    } else if (reply.typeId() == QMetaType::QVariantList && !reply.toList().isEmpty()) {
        answer = reply.toList().constFirst().toMap();
    } else {
        return std::nullopt;
    }
    const QString contentKey = QStringLiteral("730c560e");
    const QString content = answer.contains(contentKey) ? answer.value(contentKey).toString()
                                                        : answer.value(QStringLiteral("content")).toString();
    if (content.isEmpty()) {
        const QString status = answer.value(QStringLiteral("870a8a4e")).toString();
        const QString type = answer.value(QStringLiteral("type")).toString();
        if (status == QLatin1String("cff2ca4a") || status == QLatin1String("4008") || type == QLatin1String("ok") ||
            type == QLatin1String("noop"))
            return QStringList{};
        return std::nullopt;
    }
    bool ok = false;
    const QString decoded = urlEncode::decodePerRequirement(content, &ok);
    // A content we cannot read must not empty the user's set.
    if (!ok)
        return std::nullopt;
    return parse(decoded);
}

QString ConsoleBackupSetText::text(const QStringList &paths, const std::function<bool(const QString &)> &isFolder)
{
    QString text;
    for (const QString &path : paths)
        text += path + (isFolder(path) ? QStringLiteral("/\r\n") : QStringLiteral("\r\n"));
    return text;
}

QString ConsoleBackupSetText::setType(const QString &setName, const QString &profile)
{
    if (setName == QStringLiteral("Default BackupSet_") + profile)
        return QStringLiteral("OnlineBackupSet");
    if (setName == QStringLiteral("LocalBackupSet_") + profile)
        return QStringLiteral("LocalBackupSet");
    return {};
}
