#include "app/shell/QVSessionRecords.h"

#include "common/foundation/SessionDayFile.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/QVAccountFiles.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

namespace {

const QString kNoFile = QStringLiteral("No File");

QString localized(const QString &key)
{
    const QString text = ZPLocalizedString(key);
    return text.isEmpty() ? key : text;
}

} // namespace

QVariantMap QVSessionRecords::summary(const QString &operation, qint64 totalFileCount, qint64 syncFileCount,
                                      const QString &sessionLogFilePath, const QString &duration, bool dashes)
{
    QVariantMap result;
    if (!operation.isEmpty())
        result.insert(QStringLiteral("opType"), operation);
    result.insert(QStringLiteral("TotalFileCount"), dashes ? QStringLiteral("-") : QString::number(totalFileCount));
    result.insert(QStringLiteral("SyncFileCount"), dashes ? QStringLiteral("-") : QString::number(syncFileCount));
    if (!sessionLogFilePath.isEmpty())
        result.insert(QStringLiteral("logFilePath"), sessionLogFilePath);
    if (!duration.isEmpty())
        result.insert(QStringLiteral("duration"), duration);
    return result;
}

QString QVSessionRecords::logXmlFilePath(const QDate &day)
{
    return QVAccountFiles::catalogue(42) + QStringLiteral("/LOGXML/") + day.toString(QStringLiteral("MM-dd-yyyy")) +
           QStringLiteral(".xml");
}

QString QVSessionRecords::referenceText(const QVariantMap &summary, const Context &context, const QString &endTime)
{
    const QString op = summary.value(QStringLiteral("opType")).toString();
    const QString computer = QString::fromUtf8(QUrl::toPercentEncoding(context.computerName));
    return QStringLiteral("Ref : Username - %1!!!%2!!!Computer Name : %3!!!%4!!!%5 Start Time : %6!!!%7 End "
                          "Time : %8!!!")
        .arg(context.account, context.version, computer, context.status, op, context.startTime, op, endTime);
}

QString QVSessionRecords::contentText(const QVariantMap &summary, const Context &context, const QDateTime &now)
{
    const QString op = summary.value(QStringLiteral("opType")).toString();
    // The record's end time is on a 12-hour clock without AM or PM, as the logs viewer shows it.
    const int hour = now.time().hour() % 12 == 0 ? 12 : now.time().hour() % 12;
    const QString end = now.toString(QStringLiteral("MM-dd-yyyy ")) +
                        QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')) +
                        now.toString(QStringLiteral(":mm:ss"));
    QString text = referenceText(summary, context, end);
    if (summary.contains(QStringLiteral("TotalFileCount")))
        text += QStringLiteral("Files considered for %1: %2!!!")
                    .arg(op, summary.value(QStringLiteral("TotalFileCount")).toString());
    if (summary.contains(QStringLiteral("SyncFileCount"))) {
        const QString count = summary.value(QStringLiteral("SyncFileCount")).toString();
        if (op == QLatin1String("Backup"))
            text += QStringLiteral("Files already present in your account: %1!!!").arg(count);
        else if (op == QLatin1String("Local Backup"))
            text += localized(QStringLiteral("Files already present in your device: %@!!!"))
                        .replace(QStringLiteral("%@"), count);
        else
            text += localized(QStringLiteral("Files already present in the restore location: %@!!!"))
                        .replace(QStringLiteral("%@"), count);
    }
    return text;
}

bool QVSessionRecords::sessionLogInformation(const QVariantMap &summary, const Context &context,
                                             const QDateTime &now)
{
    const QString path = logXmlFilePath(now.date());
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder) && ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        QVAccountFiles::trace(QStringLiteral("Failed to make %1").arg(folder));
        return false;
    }
    const auto value = [&](const char *key) { return summary.value(QString::fromLatin1(key)).toString(); };
    return SessionDayFile::append(
        path,
        [&](QDomDocument &document) {
            QDomElement record = document.createElement(QStringLiteral("record"));
            const auto add = [&](const QString &name, const QString &text) {
                QDomElement element = document.createElement(name);
                element.appendChild(document.createTextNode(text));
                record.appendChild(element);
            };
            add(QStringLiteral("datetime"),
                context.dateLocale.toString(now, QStringLiteral("MM-dd-yyyy HH:mm:ss")));
            add(QStringLiteral("uname"), context.account);
            add(QStringLiteral("status"), context.status);
            if (summary.contains(QStringLiteral("duration")))
                add(QStringLiteral("duration"), value("duration"));
            if (summary.contains(QStringLiteral("TotalFileCount")))
                add(QStringLiteral("files"), value("TotalFileCount"));
            if (summary.contains(QStringLiteral("SyncFileCount")))
                add(QStringLiteral("filesinsync"), value("SyncFileCount"));
            add(QStringLiteral("content"), contentText(summary, context, now));
            if (summary.contains(QStringLiteral("opType")))
                add(QStringLiteral("optype"), context.operationTypeCode);
            add(QStringLiteral("lpath"), context.lastUploadFile.isEmpty() ? kNoFile : context.lastUploadFile);
            add(QStringLiteral("logfile"), summary.contains(QStringLiteral("logFilePath")) ? value("logFilePath") : kNoFile);
            add(QStringLiteral("logname"), QFileInfo(path).completeBaseName());
            add(QStringLiteral("mpc"), context.mpcName);
            return record;
        },
        [](const QString &file, const QByteArray &bytes) { return SafeFile::replace(file, bytes, 0600); });
}

QString QVSessionRecords::uploadEntry(const QVariantMap &summary, const Context &context, const QDateTime &now)
{
    const QString op = summary.value(QStringLiteral("opType")).toString();
    const QString time = now.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    const auto given = [&summary](const char *key) { return summary.contains(QString::fromLatin1(key)); };
    const auto value = [&summary](const char *key) { return summary.value(QString::fromLatin1(key)).toString(); };
    QString content = referenceText(summary, context, time);
    if (op == QLatin1String("Backup") || op == QLatin1String("Local Backup")) {
        if (given("FileCount"))
            content += QStringLiteral("Files considered for backup: %1!!!\n").arg(value("FileCount"));
        if (given("SuccessCount"))
            content += given("SuccessSize")
                           ? QStringLiteral("Files backed up now: %1!!! Size: %2\n").arg(value("SuccessCount"), value("SuccessSize"))
                           : QStringLiteral("Files backed up now: %1!!! \n").arg(value("SuccessCount"));
        if (given("AlreadyPresent"))
            content += QStringLiteral("Files already present in your account: %1!!!\n").arg(value("AlreadyPresent"));
        if (given("FailureCount"))
            content += QStringLiteral("Files failed to backup: %1!!!\n").arg(value("FailureCount"));
    }
    // Values are escaped: the entry is read back as XML on the account.
    const auto element = [](const char *name, const QString &text) {
        return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), text.toHtmlEscaped());
    };
    return QStringLiteral("<record>") + element("DateTime", time) + element("uname", context.account) +
           element("status", context.status) + element("content", content) +
           element("optype", op == QLatin1String("Backup") ? QStringLiteral("Interactive Backup") : op) +
           element("lpath", context.lastUploadFile.isEmpty() ? kNoFile : context.lastUploadFile) +
           QStringLiteral("        \n</record>        \n");
}
