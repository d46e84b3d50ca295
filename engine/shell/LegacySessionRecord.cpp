#include "engine/shell/LegacySessionRecord.h"

#include "engine/operations/QuarvelOperationLogsController.h"
#include "common/platform/UserFileIdentity.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

QString LegacySessionRecord::dayFilePath(const QString &logXmlFolder, const QDate &day, bool continuous)
{
    return QStringLiteral("%1/%2%3.xml")
        .arg(logXmlFolder, day.toString(QStringLiteral("MM-dd-yyyy")),
             continuous ? QStringLiteral("_cdp") : QString());
}

QString LegacySessionRecord::recordTime(const QDateTime &time)
{
    return QLocale::c().toString(time, QStringLiteral("MMM dd, yyyy hh:mm:ss AP"));
}

bool LegacySessionRecord::appendTo(const QString &dayFile, const QString &profile) const
{
    // A continuous backup's day file starts again with each record.
    // With the user's rights below the profile's home: a folder on the way swapped for a link
    // leads only where the user could remove alone.
    if (opType == ContinuousBackup)
        UserFileIdentity::runForPath(dayFile, profile, [&] {
            return QFileInfo::exists(dayFile) && !QFileInfo(dayFile).isSymLink() && QFile::remove(dayFile);
        });
    return QuarvelOperationLogsController::appendRecordToDayFile(
        dayFile, profile, [&](QDomDocument &document) { return element(document, dayFile); });
}

QString LegacySessionRecord::text(const QString &dayFile) const
{
    QDomDocument document;
    document.appendChild(element(document, dayFile));
    return document.toString(4);
}

QDomElement LegacySessionRecord::element(QDomDocument &document, const QString &dayFile) const
{
    {
        QDomElement record = document.createElement(QStringLiteral("record"));
        const auto text = [&](const QString &name, const QString &value) {
            record.appendChild(QuarvelOperationLogsController::recordTextElement(document, name, value));
        };
        const auto cdata = [&](const QString &name, const QString &value) {
            record.appendChild(QuarvelOperationLogsController::recordCDataElement(document, name, value));
        };
        text(QStringLiteral("datetime"), recordTime(time));
        text(QStringLiteral("uname"), account);
        text(QStringLiteral("status"), status);
        if (!content.isEmpty()) {
            if (contentIsQuotaText)
                text(QStringLiteral("content"), content);
            else
                cdata(QStringLiteral("content"), content);
        }
        text(QStringLiteral("optype"), QString::number(int(opType)));
        if (lpath && opType != LocalBackup)
            cdata(QStringLiteral("lpath"), *lpath);
        text(QStringLiteral("files"), QString::number(qMax<qint32>(files, 0)));
        text(QStringLiteral("filesinsync"), QString::number(qMax<qint32>(filesInSync, 0)));
        text(QStringLiteral("logfile"), logFile);
        text(QStringLiteral("logname"), QFileInfo(dayFile).completeBaseName());
        text(QStringLiteral("duration"), files != 0 ? duration : QStringLiteral("--:--:--"));
        if (size)
            text(QStringLiteral("size"), *size);
        if (alert)
            text(QStringLiteral("alert"), *alert);
        if (backedUpFiles)
            text(QStringLiteral("backedupfiles"), *backedUpFiles);
        return record;
    }
}
