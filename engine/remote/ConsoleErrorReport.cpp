#include "remote/ConsoleErrorReport.h"

#include "categories/ZephaneExtension.h"
#include "account/ZPUtility.h"
#include "foundation/QVSupportFileManager.h"
#include "foundation/UserDS.h"
#include "logging/ZPLogger.h"
#include "network/DomainResponseHandler.h"
#include "network/ProxyController.h"
#include "network/SynchronousWrapper.h"
#include "platform/ZPLocalizedString.h"
#include "remote/RemoteTrace.h"
#include "utility/ZPUtilityBase.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QUrl>

namespace {

// Headings and file-table numbers of the report's log sections, in report order.
const std::pair<const char *, int> kSections[] = {
    {"-------------- Enumeration Trace Log ----------\n", 30},
    {"-------------- Daemon Session Log ----------\n", 35},
    {"-------------- Interactive Trace Log ----------\n", 26},
    {"-------------- Backup Log ----------\n", 33},
    {"-------------- AppInterface Trace Log ----------\n", 27},
    {"-------------- Daemon Trace Log ----------\n", 29},
    {"-------------- Schedule Trace Log ----------\n", 32},
    {"-------------- Monitor Trace Log ----------\n", 28},
    {"-------------- Remote Trace Log ----------\n", 31},
    {"-------------- Interactive Session Log ----------\n", 34},
    {"-------------- Sync Daemon Trace Log ----------\n", 104},
};

QString escaped(const QString &value)
{
    return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value);
}

} // namespace

QString ConsoleErrorReport::subject(const QString &ticket)
{
    const QString name = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    return ticket.isEmpty() ? QStringLiteral("%1 Mac error report").arg(name)
                            : QStringLiteral("%1 Mac error report [#%2]").arg(name, ticket);
}

QStringList ConsoleErrorReport::engineLogs(const QString &account, const QString &profile)
{
    engine::QVSupportFileManager files;
    files.setUserName(account);
    files.setQuarvelUserName(account);
    files.setProfileName(profile);
    QStringList logs;
    for (const auto &[heading, number] : kSections) {
        Q_UNUSED(heading);
        const QString path = files.pathForApplicationFile(number);
        logs.append(path.isEmpty() ? QString() : ZPLogger::getUTT8StringFromFile(path));
    }
    return logs;
}

QString ConsoleErrorReport::composeText(const QVariantMap &request, const QString &account, const QStringList &logs)
{
    const QString name = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    QString text = QStringLiteral("<<< USER FEEDBACK FROM %1 version %2 >>>\n").arg(name.toUpper(), QCoreApplication::applicationVersion());
    text += QStringLiteral("User's Operating System: %1 \n").arg(QSysInfo::prettyProductName());
    text += QStringLiteral("OS Version: %1\n").arg(QSysInfo::productVersion());
    text += QStringLiteral("Computer Name: %1\n").arg(ZPUtility::machineName());
    text += QStringLiteral("System Architecture: %1\n").arg(QSysInfo::currentCpuArchitecture());
    const auto proxy = DomainResponseHandler::getProxySettings(QStringLiteral("ProxySetting"));
    const bool viaProxy = proxy && proxy->value(QStringLiteral("ProxyEnable")).toInt() != 0;
    text += QStringLiteral("Does the user connect through a proxy server? %1\n")
                .arg(viaProxy ? QStringLiteral("Connected via Proxy server") : QStringLiteral("Direct (No Proxy Server)"));
    QString accountText = escaped(account);
    if (UserDS::userDsObject()->isDedupServerForUserName(account))
        accountText += QStringLiteral("[D]");
    text += QStringLiteral("%1 Username: %2 \n").arg(name, accountText);
    text += QStringLiteral("User's e-mail address: (%1) \n").arg(escaped(request.value(QStringLiteral("email")).toString()));
    text += QStringLiteral("User's Contact Phone Number: (%1) \n").arg(request.value(QStringLiteral("cno")).toString());
    text += QStringLiteral("TroubleTicketNumber(if any) : (%1) \n").arg(request.value(QStringLiteral("tno")).toString());
    text += QStringLiteral("\nUser 's technical issues/comments/suggestions:\n\n");
    text += request.value(QStringLiteral("msg")).toString() + QLatin1Char('\n');
    int index = 0;
    for (const auto &[heading, number] : kSections) {
        Q_UNUSED(number);
        text += QLatin1String(heading) + QLatin1Char('\n') + logs.value(index++) + QStringLiteral("\n\n");
    }
    text += QStringLiteral("\n\n") + QString(96, QLatin1Char('*')) + QLatin1Char('\n');
    return text;
}

QByteArray ConsoleErrorReport::formBody(const QString &email, const QString &ticket, const QString &text)
{
    // Every value is escaped whole, so no character of the report can end a field early or be
    // read back as another.
    return QStringLiteral("EMAIL=%1&SUBJECT=%2&CONTENT=%3&user_email=%4")
        .arg(escaped(ZPLocalizedString(QStringLiteral("SupportEmailAddress"))), escaped(subject(ticket)),
             escaped(text), escaped(email))
        .toUtf8();
}

bool ConsoleErrorReport::send(const QVariantMap &request, const QString &account, const QString &profile)
{
    const QString email = request.value(QStringLiteral("email")).toString();
    if (!ZPUtilityBase::isEmailID(email)) {
        remoteTrace(QStringLiteral("Proxy Failure:EmailID not found"));
        return false;
    }
    if (!DomainResponseHandler::isValidResponse()) {
        remoteTrace(QStringLiteral("Proxy Failure:Error in sending error report"));
        return false;
    }
    const QString text = composeText(request, account, engineLogs(account, profile));
    QUrl url(ZPLocalizedString(QStringLiteral("AccountServerURL")));
    url.setPath(QStringLiteral("/cgi-bin/Notify_unicode"));
    URLRequest post(url);
    post.setHTTPMethod(QStringLiteral("POST"));
    post.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
    post.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    post.setHTTPBody(formBody(email, request.value(QStringLiteral("tno")).toString(), text));
    SynchronousWrapper connection;
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
    URLError error;
    connection.sendSynchronousRequest(post, &error);
    if (!error.isNull()) {
        remoteTrace(QStringLiteral("Error in sending error report :%1").arg(error.localizedDescription()));
        return false;
    }
    remoteTrace(QStringLiteral("Sending error report: sent. User: %1 Profile: %2").arg(account, profile));
    return true;
}
