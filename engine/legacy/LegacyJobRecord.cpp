#include "engine/legacy/LegacyJobRecord.h"

#include "engine/operations/QuarvelOperationLogsController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QLocale>

namespace {

QString noFile(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("No File") : value;
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// A CDATA section that stays one whatever the text holds.
QString cdata(const QString &text)
{
    QString safe = text;
    safe.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
    return QStringLiteral("<![CDATA[%1]]>").arg(safe);
}

} // namespace

QString LegacyJobRecord::opTypeCode() const
{
    return ZPUtilityBase::operationTypeNumbers().value(opType);
}

QString LegacyJobRecord::contentLine(const QString &start) const
{
    return QStringLiteral("Ref : Username - %1!!!%2!!!Computer Name : %3!!!%4!!!%5 Start Time : %6!!!%5 End Time : "
                          "%7!!!")
        .arg(account, version, machine, status, opType, start,
             QLocale::c().toString(now, QStringLiteral("MM/dd/yyyy hh:mm:ss AP")).toUpper());
}

QString LegacyJobRecord::dayContent() const
{
    // The restore controller's copy upper-cases its start time.
    QString content = contentLine(isRestore() ? startTime.toUpper() : startTime);
    content += QStringLiteral("Files considered for %1: %2!!!").arg(opType).arg(totalFiles);
    content += isBackup()                                  ? QStringLiteral("Files already present in your account: %1!!!")
               : opType == QLatin1String("Local Backup") ? QStringLiteral("Files already present in your device: %1!!!")
                                                         : QStringLiteral(
                                                               "Files already present in the restore location: %1!!!");
    return content.arg(inSync);
}

QDomElement LegacyJobRecord::dayRecord(QDomDocument &document, const QString &dayFile) const
{
    QDomElement record = document.createElement(QStringLiteral("record"));
    const auto text = [&](const QString &name, const QString &value) {
        record.appendChild(QuarvelOperationLogsController::recordTextElement(document, name, value));
    };
    const auto data = [&](const QString &name, const QString &value) {
        record.appendChild(QuarvelOperationLogsController::recordCDataElement(document, name, value));
    };
    const bool local = opType == QLatin1String("Local Backup");
    text(QStringLiteral("datetime"), QLocale::c().toString(now, QStringLiteral("MMM dd, yyyy hh:mm:ss AP")));
    text(QStringLiteral("uname"), account);
    text(QStringLiteral("status"), status);
    text(QStringLiteral("duration"), duration);
    text(QStringLiteral("files"), QString::number(totalFiles));
    text(QStringLiteral("filesinsync"), QString::number(inSync));
    data(QStringLiteral("content"), dayContent());
    text(QStringLiteral("optype"), opTypeCode());
    if (isRestore() && opType != QLatin1String("Local Restore"))
        data(QStringLiteral("lpath"), noFile(uploadedLog));
    if (local)
        data(QStringLiteral("logfile"), noFile(logFilePath));
    else
        text(QStringLiteral("logfile"), noFile(logFilePath));
    text(QStringLiteral("logname"), QFileInfo(dayFile).completeBaseName());
    if (!isRestore()) {
        text(QStringLiteral("size"), size);
        if (alert)
            text(QStringLiteral("alert"), *alert);
        text(QStringLiteral("backedupfiles"), QString::number(backedUpFiles));
    }
    if (isBackup())
        data(QStringLiteral("lpath"), noFile(uploadedLog));
    return record;
}

QString LegacyJobRecord::uploadContent(const UploadDetails &d, bool plainStorageAccount) const
{
    QString content = contentLine(startTime);
    if (!isBackup())
        return content;
    if (d.fileCount)
        content += QStringLiteral("Files considered for backup: %1!!!\n").arg(*d.fileCount);
    if (d.alreadyPresent)
        content += (plainStorageAccount ? QStringLiteral("Files already present* in your account: %1!!!\n")
                                        : QStringLiteral("Files already present in your account: %1!!!\n"))
                       .arg(*d.alreadyPresent);
    else
        content += QStringLiteral("Files already present in your account: 0!!!\n");
    if (d.successCount)
        content += d.successSize ? QStringLiteral("Files backed up now: %1 Size: %2!!!\n").arg(*d.successCount, *d.successSize)
                                 : QStringLiteral("Files backed up now: %1!!! \n").arg(*d.successCount);
    if (d.failureCount)
        content += QStringLiteral("Files failed to backup: %1!!!\n").arg(*d.failureCount);
    if (d.alreadyPresent && plainStorageAccount)
        content += QStringLiteral("\n\n* If files are in Trash, they may be restored directly to the account if the "
                                  "files match your backup set items during backup. These files will be included in "
                                  "the 'Files already present' count.!!!\n");
    return content;
}

QString LegacyJobRecord::uploadRecord(const UploadDetails &details, bool plainStorageAccount) const
{
    return QStringLiteral("<record>") +
           QStringLiteral("<DateTime>%1</DateTime>").arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) +
           QStringLiteral("<uname>%1</uname>").arg(escaped(account)) +
           QStringLiteral("<status>%1</status>").arg(escaped(status)) +
           QStringLiteral("<content>%1</content>").arg(cdata(uploadContent(details, plainStorageAccount))) +
           QStringLiteral("<optype>%1</optype>")
               .arg(escaped(isBackup() ? QStringLiteral("Interactive Backup") : opType)) +
           QStringLiteral("<lpath>%1</lpath>").arg(cdata(noFile(uploadedLog))) + QStringLiteral("        \n") +
           QStringLiteral("</record>") + QStringLiteral("        \n");
}
