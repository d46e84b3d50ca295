#include "cleanup/DeleteReplies.h"

#include "utility/DeleteHandlerData.h"
#include "utility/ZPSYNCParser.h"

#include <QFile>
#include <QTextStream>

DeleteReplies::Output DeleteReplies::ParseDeleteOperation(const QString &outputFile)
{
    Output output;
    QFile file(outputFile);
    if (outputFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return output;
    QTextStream stream(&file);
    DeleteHandlerData record;
    QString line;
    while (stream.readLineInto(&line)) {
        if (line.isEmpty() || ZPSYNCParser::ParseLineStr(line, &record, 4) < 0)
            continue;
        if (!line.contains(QLatin1String("deleted")) || line.contains(QLatin1String("tot_items_deleted")) ||
            record.operationStatus() != QLatin1String("deleted")) {
            output.stopStatus = record.operationStatus();
            break;
        }
        output.deleted << record.fileName();
    }
    return output;
}

QStringList DeleteReplies::ParseDeleteErrorOperation(const QString &errorText)
{
    QStringList gone;
    for (const QString &line : errorText.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("IOERROR")))
            continue;
        const qsizetype reason = line.indexOf(QLatin1String("Reason:"));
        if (reason < 0 ||
            !line.mid(reason + 7).trimmed().startsWith(QLatin1String("No such file or directory")))
            continue;
        const QString head = line.left(reason);
        const qsizetype open = head.indexOf(QLatin1Char('['));
        const qsizetype close = head.lastIndexOf(QLatin1Char(']'));
        if (open >= 0 && close > open)
            gone << head.mid(open + 1, close - open - 1);
    }
    return gone;
}
