#include "common/foundation/LogParseOperation.h"

#include "common/platform/BoundedXmlReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {

// What one record costs once read, beside its texts: the record's strings and its list slot.
constexpr int kMaxDepth = 512;
constexpr qint64 kRecordBytes = qint64(sizeof(SessionLogRecord)) + 16;

// The fields a record's child elements fill, by the element's name.
constexpr struct {
    const char16_t *name;
    QString SessionLogRecord::*member;
} kFields[] = {
    {u"optype", &SessionLogRecord::optype},     {u"datetime", &SessionLogRecord::datetime},
    {u"duration", &SessionLogRecord::duration}, {u"status", &SessionLogRecord::status},
    {u"files", &SessionLogRecord::files},       {u"logfile", &SessionLogRecord::logfile},
    {u"content", &SessionLogRecord::content},   {u"uname", &SessionLogRecord::uname},
    {u"alert", &SessionLogRecord::alert},       {u"size", &SessionLogRecord::size},
    {u"backedupfiles", &SessionLogRecord::backedupfiles},
    {u"lpath", &SessionLogRecord::lpath},       {u"mpc", &SessionLogRecord::mpc},
};

int fieldNamed(QStringView name)
{
    for (int i = 0; i < int(std::size(kFields)); ++i)
        if (name == QStringView(kFields[i].name))
            return i;
    return -1;
}

} // namespace

QList<SessionLogRecord> LogParseOperation::parsedData(const QByteArray &dayXml)
{
    QList<SessionLogRecord> records;
    return read(dayXml, &records).isEmpty() ? records : QList<SessionLogRecord>();
}

QString LogParseOperation::read(const QByteArray &dayXml, QList<SessionLogRecord> *kept)
{
    return read(dayXml, kept, {}, -1);
}

QString LogParseOperation::read(const QByteArray &dayXml, QList<SessionLogRecord> *kept, const Keep &keep,
                                qsizetype max)
{
    // One pass over the text, keeping only the records: "record" elements anywhere below the top
    // element, in document order, each field the text within the record's first child of its
    // name. No tree is built, so a file costs what its records hold. What is counted against the
    // bound does not depend on what is kept: a file gives records to every reader or to none.
    BoundedXmlReader reader(dayXml);
    // Without a list to fill, only what the records would hold is counted.
    QList<SessionLogRecord> none;
    QList<SessionLogRecord> &records = kept ? *kept : none;
    struct Open {
        qsizetype record = -1; // a "record" element: its place in `records`
        quint32 taken = 0;     // and the fields met so far in it, one bit each
        qsizetype owner = -1;  // a record's field: the record
        int field = -1;        // and which of its fields
    };
    QList<Open> open;
    qsizetype finished = 0; // records ended and kept
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.stream().qualifiedName();
            // A file nested this deep is none the engine wrote; the parser's own stack stays small.
            if (open.size() >= kMaxDepth)
                return QStringLiteral("nested deeper than %1 levels").arg(kMaxDepth);
            Open element;
            if (!open.isEmpty() && name == u"record") {
                if (!reader.hold(kRecordBytes))
                    return reader.errorString();
                // Past `max` records kept, the rest of the file is only read to its end.
                if (kept && (max < 0 || finished < max)) {
                    element.record = records.size();
                    records.append(SessionLogRecord());
                } else if (!kept) {
                    element.record = records.size();
                }
            } else if (!open.isEmpty() && open.last().record >= 0) {
                Open &parent = open.last();
                const int field = fieldNamed(name);
                if (field >= 0 && !(parent.taken & (1u << field))) {
                    parent.taken |= 1u << field;
                    element.owner = parent.record;
                    element.field = field;
                }
            }
            open.append(element);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.isEmpty()) {
                // A record is whole at its end tag: kept, or given back at once. Records opened
                // after it lie inside it and are closed, so no open element's place moves.
                if (const qsizetype at = open.last().record; kept && at >= 0) {
                    if ((max >= 0 && finished >= max) || (keep && !keep(records.at(at))))
                        records.remove(at);
                    else
                        ++finished;
                }
                open.removeLast();
            }
            break;
        case QXmlStreamReader::Characters: {
            // Text of blanks only between elements is no record's text.
            if (reader.stream().isWhitespace() && !reader.stream().isCDATA())
                break;
            const QStringView text = reader.stream().text();
            for (const Open &element : open) {
                if (element.field < 0)
                    continue;
                if (!reader.hold(2 * text.size()))
                    return reader.errorString();
                if (kept)
                    (records[element.owner].*kFields[element.field].member).append(text);
            }
            break;
        }
        default:
            break;
        }
    }
    return reader.hasError() ? reader.errorString() : QString();
}

QList<LogParseOperation::DayFile> LogParseOperation::dayFiles(const QStringList &folders)
{
    QList<DayFile> days;
    for (const QString &folder : folders)
        days += newestDayFiles(folder + QStringLiteral("/LOGXML"), false);
    std::stable_sort(days.begin(), days.end(),
                     [](const DayFile &a, const DayFile &b) { return a.day > b.day; });
    return days;
}

QList<LogParseOperation::DayFile> LogParseOperation::newestDayFiles(const QString &logXmlFolder,
                                                                    bool continuous, const QDate &from,
                                                                    qsizetype max)
{
    const auto newer = [](const DayFile &a, const DayFile &b) {
        return a.day != b.day ? a.day > b.day : a.path < b.path;
    };
    QList<DayFile> days;
    // One entry at a time: a folder of a million names costs the walk, not a list of them.
    QDirIterator entries(logXmlFolder, {QStringLiteral("*.xml")}, QDir::Files | QDir::NoSymLinks);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        QString name = entry.completeBaseName();
        if (continuous && name.endsWith(QLatin1String("_cdp")))
            name.chop(4);
        const QDate day = QDate::fromString(name, QStringLiteral("MM-dd-yyyy"));
        if (!day.isValid() || (from.isValid() && day < from) || !entry.isFile() || entry.isSymLink())
            continue;
        days.append({day, entry.absoluteFilePath()});
        if (max >= 0 && days.size() >= 2 * max + 64) {
            std::sort(days.begin(), days.end(), newer);
            days.resize(max);
        }
    }
    std::sort(days.begin(), days.end(), newer);
    if (max >= 0 && days.size() > max)
        days.resize(max);
    return days;
}
