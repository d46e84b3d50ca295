#include "engine/cleanup/ParseDeleteOperation.h"

#include "common/utility/DeleteHandlerData.h"
#include "common/utility/ZPSYNCParser.h"

#include <QFile>
#include <QTextStream>

ParseDeleteOperation::Output ParseDeleteOperation::read(const QString &outputFile)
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
