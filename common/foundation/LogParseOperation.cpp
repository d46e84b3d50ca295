#include "LogParseOperation.h"

#include "platform/BoundedDomDocument.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>

#include <algorithm>

QList<SessionLogRecord> LogParseOperation::parsedData(const QByteArray &dayXml)
{
    const Result<QDomDocument> parsed = BoundedDomDocument::parse(dayXml, QStringLiteral("A day file of session records"));
    if (!parsed)
        return {};
    const QDomDocument &document = parsed.value();
    QList<SessionLogRecord> records;
    const QDomNodeList nodes = document.documentElement().elementsByTagName(QStringLiteral("record"));
    for (int i = 0; i < nodes.size(); ++i) {
        const QDomElement record = nodes.at(i).toElement();
        const auto text = [&record](const char *name) {
            return record.firstChildElement(QLatin1String(name)).text();
        };
        SessionLogRecord parsed;
        parsed.optype = text("optype");
        parsed.datetime = text("datetime");
        parsed.duration = text("duration");
        parsed.status = text("status");
        parsed.files = text("files");
        parsed.logfile = text("logfile");
        parsed.content = text("content");
        parsed.uname = text("uname");
        parsed.alert = text("alert");
        parsed.size = text("size");
        parsed.backedupfiles = text("backedupfiles");
        parsed.lpath = text("lpath");
        parsed.mpc = text("mpc");
        records.append(parsed);
    }
    return records;
}

QList<LogParseOperation::DayFile> LogParseOperation::dayFiles(const QStringList &folders)
{
    QList<DayFile> days;
    for (const QString &folder : folders) {
        const QDir dir(folder + QStringLiteral("/LOGXML"));
        const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::NoSymLinks);
        for (const QFileInfo &entry : entries) {
            const QDate day = QDate::fromString(entry.completeBaseName(), QStringLiteral("MM-dd-yyyy"));
            if (day.isValid() && entry.isFile() && !entry.isSymLink())
                days.append({day, entry.absoluteFilePath()});
        }
    }
    std::stable_sort(days.begin(), days.end(), [](const DayFile &a, const DayFile &b) { return a.day > b.day; });
    return days;
}
