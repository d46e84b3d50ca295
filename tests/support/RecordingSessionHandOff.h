#pragma once

#include "app/foundation/SessionHandOff.h"

#include <QFileInfo>
#include <QStringList>

// A session hand-off that writes what reaches the shell as lines: "upload:<opType>",
// "record:<op>:<total>:<synced>:<session file name>[:-]" (":-" with dashes) and
// "report:<operation>:<status>".
inline SessionHandOff recordingSessionHandOff(QStringList &lines)
{
    SessionHandOff handOff;
    handOff.uploader = [&lines](const QVariantMap &summary) {
        lines << QStringLiteral("upload:") + summary.value(QStringLiteral("opType")).toString();
    };
    handOff.recorder = [&lines](const QString &operation, qint64 total, qint64 synced, const QString &file,
                                const QString &duration, bool dashes) {
        lines << QStringLiteral("record:%1:%2:%3:%4%5")
                     .arg(operation)
                     .arg(total)
                     .arg(synced)
                     .arg(QFileInfo(file).fileName(), dashes ? QStringLiteral(":-") : QString());
        (void)duration;
    };
    handOff.reporter = [&lines](const QVariantMap &report) {
        lines << QStringLiteral("report:%1:%2")
                     .arg(report.value(QStringLiteral("operationType")).toString(),
                          report.value(QStringLiteral("operationStatus")).toString());
    };
    return handOff;
}
