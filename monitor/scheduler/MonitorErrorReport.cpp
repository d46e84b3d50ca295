#include "monitor/scheduler/MonitorErrorReport.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/URLConnection.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/script/ScriptController.h"
#include "monitor/scheduler/SchedulerFilePaths.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QUrl>

namespace {

QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

QString tr(const char *text)
{
    return QCoreApplication::translate("MonitorErrorReport", text);
}

QString path(const char *name)
{
    return StandardPath::standardize(key(name));
}

QString accountPath(const char *name, const QString &account)
{
    QString value = key(name);
    // Formats naming the home and the account, or the account alone.
    if (value.count(QStringLiteral("%@")) >= 2)
        value = StringFormat::format(value, {StandardPath::homeDirectory(), account});
    else
        value = StringFormat::format(value, {account});
    return StandardPath::standardize(value);
}

struct LogSection {
    int number;
    const char *head;
};

// The head lines and their files, in the order of the form's report.
constexpr LogSection kSections[] = {
    {28, "-------------- Daemon Session Log ----------\n"},
    {11, "-------------- Enumeration Trace Log ----------\n"},
    {20, "-------------- Interactive Trace Log ----------\n"},
    {21, "-------------- Backup Log ----------\n"},
    {22, "-------------- AppInterface Trace Log ----------\n"},
    {24, "-------------- Daemon Trace Log ----------\n"},
    {25, "-------------- Schedule Trace Log ----------\n"},
    {23, "-------------- Monitor Trace Log ----------\n"},
    {26, "-------------- Remote Trace Log ----------\n"},
    {27, "-------------- Interactive Session Log ----------\n"},
    {44, "-------------- Sync Daemon Trace Log ----------\n"},
};

const QString kSeparator = QString(96, QLatin1Char('*')) + QLatin1Char('\n');

QVariantMap osRelease()
{
    QVariantMap values;
    QFile file(QStringLiteral("/etc/os-release"));
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).remove(QLatin1Char('"')));
    }
    return values;
}

QString bytes(double megabytesOrBytes, bool megabytes)
{
    const double value = std::max(0.0, megabytesOrBytes);
    return ZPUtility::quotaUsedFormatedSizeAsString(quint64(megabytes ? value * 1048576.0 : value));
}

QString proxyLine()
{
    const QString settings = path("ProxySetting");
    const bool proxy = QFile::exists(settings) &&
                       PropertyList::readDictionary(settings).value(QStringLiteral("ProxyEnable")).toInt() != 0;
    return tr("Does the user connect through a proxy server? %1\n")
        .arg(proxy ? tr("Connected via Proxy server") : tr("Direct (No Proxy Server)"));
}

} // namespace

std::optional<MonitorErrorReport::Request> MonitorErrorReport::fromConsole(const QVariantMap &data)
{
    Request request;
    request.console = true;
    request.account = data.value(QStringLiteral("userName")).toString();
    request.email = data.value(QStringLiteral("email")).toString();
    request.phone = data.value(QStringLiteral("cno")).toString();
    request.ticket = data.contains(QStringLiteral("tno")) ? data.value(QStringLiteral("tno")).toString()
                                                           : QStringLiteral(" ");
    request.message = data.value(QStringLiteral("msg")).toString();
    if (!ZPUtility::isEmailID(request.email))
        return std::nullopt;
    return request;
}

QString MonitorErrorReport::tailOfFile(const QString &file)
{
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
        return QString(QLatin1String(""));
    const QString text = QString::fromUtf8(f.readAll());
    return text.size() <= kLogTail ? text : text.right(kLogTail);
}

QString MonitorErrorReport::replaceSpecialCharacters(const QString &text)
{
    // Escaped whole, "+" and "%" too, so the report arrives as written.
    return ScriptController::formValue(text);
}

QString MonitorErrorReport::subject(const Request &request)
{
    const QString name = SchedulerFilePaths::applicationName();
    return request.ticket.isEmpty() ? tr("%1 Mac error report").arg(name)
                                    : tr("%1 Mac error report [#%2]").arg(name, request.ticket);
}

QString MonitorErrorReport::compose(const Request &request)
{
    const QString name = SchedulerFilePaths::applicationName();
    const QVariantMap os = osRelease();
    const bool dedup = ZPUtility::isDedupServer();
    const bool thin = ZPUtility::isThinClient();
    const QVariantMap dedupSettings = PropertyList::readDictionary(accountPath("DeduplicationSettingFilePath", request.account));
    QString text;
    text += tr("<<< USER FEEDBACK FROM %1 version %2 >>>\n").arg(name.toUpper(), QCoreApplication::applicationVersion());
    text += tr("User's Operating System: %1 \n").arg(os.value(QStringLiteral("NAME")).toString());
    text += tr("OS Version: %1\n").arg(os.value(QStringLiteral("VERSION_ID")).toString());
    text += tr("Computer Name: %1\n").arg(ZPUtility::currentMachineName());
    text += tr("System Architecture: %1\n").arg(ZPUtility::systemArchitecture());
    if (!request.console)
        text += tr("Gateway IP: %1\n").arg(request.gatewayIp);
    text += proxyLine();

    QString tag;
    const QString flag = dedupSettings.value(QStringLiteral("deduplicationEnabled")).toBool() ? QStringLiteral("[1]")
                                                                                              : QStringLiteral("[0]");
    if (request.console) {
        if (dedup)
            tag = thin ? QStringLiteral("[DT]") : QStringLiteral("[D]") + flag;
        else if (thin)
            tag = QStringLiteral("[T]");
    } else if (dedup) {
        tag = thin ? QStringLiteral("[D]") : QStringLiteral("[D]") + flag;
    } else if (!User::sharedUser()->isVornUser()) {
        tag = QStringLiteral("[L]");
    }
    text += tr("%1 Username: %2 \n")
                .arg(name, stringByAddingRFC3875PercentEscapesUsingEncodingForKey(request.account) + tag);
    if (!request.console && dedup && !thin &&
        PropertyList::readDictionary(
            SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::LastUserLoginDetailsFilePath))
            .value(QStringLiteral("dedup_enabled"))
            .toBool())
        text += tr("Optimize CPU Resources: %1\n")
                    .arg(dedupSettings.value(QStringLiteral("OptimizeCpu")).toBool() ? QStringLiteral("1")
                                                                                     : QStringLiteral("0"));

    const QString quotaFile = StandardPath::standardize(StringFormat::format(
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::UserDetailsPath),
        {request.account}));
    if (QFile::exists(quotaFile)) {
        const QVariantMap quota = PropertyList::readDictionary(quotaFile);
        const double total = decryptedString(quota.value(QStringLiteral("TOTALQUOTASIZE")).toString()).toDouble();
        const double used = decryptedString(quota.value(QStringLiteral("USEDQUOTASIZE")).toString()).toDouble();
        if (request.console) {
            text += tr("User's Quota: %1 MB\n").arg(total, 0, 'f', 0);
            text += tr("User's Used Space: %1 MB\n").arg(std::max(0.0, used), 0, 'f', 0);
        } else {
            text += tr("User's Quota: %1\n").arg(bytes(total, true));
            text += tr("User's Used Space: %1\n").arg(bytes(used, true));
        }
    }
    if (PropertyList::readDictionary(path("SyncStateFilePath")).value(request.account).toBool()) {
        const double used = PropertyList::readDictionary(accountPath("SyncDetailsUserPath", request.account))
                                .value(QStringLiteral("USEDQUOTASIZE"))
                                .toDouble();
        text += request.console ? tr("Sync user's Used Space: %1 MB\n").arg(std::max(0.0, used), 0, 'f', 0)
                                : tr("Sync user's Used Space: %1\n").arg(bytes(used, false));
        QFile index(accountPath("IndexFileInfoPath", request.account));
        if (index.open(QIODevice::ReadOnly))
            text += tr("Sync index: %1").arg(QString::fromUtf8(index.readAll()));
    }
    text += tr("User's e-mail address: (%1) \n").arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(request.email));
    text += tr("User's Contact Phone Number: (%1) \n").arg(request.phone);
    text += tr("TroubleTicketNumber(if any) : (%1) \n").arg(request.ticket);
    text += QStringLiteral("\n") + tr("User 's technical issues/comments/suggestions:\n") + QStringLiteral("\n") +
            request.message + QStringLiteral("\n");

    QList<LogSection> sections(std::begin(kSections), std::end(kSections));
    if (request.console)
        std::swap(sections[0], sections[1]); // the enumeration trace first
    // The numbered table keeps the logs' "~" as written; it is the user's home when read.
    for (const LogSection &section : sections)
        text += QLatin1String(section.head) + QStringLiteral("\n") +
                tailOfFile(StandardPath::expandTilde(SchedulerFilePaths::pathForApplicationFile(section.number))) +
                QStringLiteral("\n\n");
    if (request.console)
        return text + QStringLiteral("\n") + kSeparator;

    const QVariantMap settings = PropertyList::readDictionary(path("AppDefaultSettings")).value(request.account).toMap();
    if (!settings.isEmpty()) {
        const auto bit = [&](const char *k) { return settings.value(QLatin1String(k)).toBool() ? 1 : 0; };
        text += QStringLiteral("--------------App Settings--------------\n\n");
        text += QStringLiteral("ShowHiddenFiles:%1 EnableExcludeHiddenFiles:%2 wakeSettings:%3 powerOffEnabled:%4\n")
                    .arg(bit("ShowHiddenFilesKey "))
                    .arg(bit("enableExcludeHiddenFilesKey"))
                    .arg(bit("SleepWakeupModeKey"))
                    .arg(bit("PowerAfterScheduledJob "));
        const QStringList full = settings.value(QStringLiteral("User specified Exclusion")).toStringList();
        if (!full.isEmpty())
            text += QStringLiteral("Fullpths to be excluded : (%1) \n").arg(full.join(QStringLiteral(", ")));
        const QStringList partial = settings.value(QStringLiteral("Partial File Exclusion")).toStringList();
        if (!partial.isEmpty())
            text += QStringLiteral("Partial patterns to be excluded:(%1) \n").arg(partial.join(QStringLiteral(", ")));
    }
    text += ZPUtility::machineDetails() + QStringLiteral("\n\n\n") + kSeparator;
    const QString syncLogs = path("SessionLogsNewFolderPath");
    QDirIterator it(syncLogs, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.mid(syncLogs.size() + 1).startsWith(QLatin1String("QVSync")))
            continue;
        QFile log(file);
        text += (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString()) +
                QStringLiteral("\n") + kSeparator;
    }
    text += tr("Release Date : %1").arg(key("ReleaseDate")) + QStringLiteral("\n") + kSeparator;
    return text;
}

QByteArray MonitorErrorReport::formBody(const Request &request, const QString &report)
{
    const auto escaped = [](const QString &value) { return ScriptController::formValue(value); };
    return (QStringLiteral("EMAIL=") + escaped(key("ErrorReportMailbox")) + QStringLiteral("&SUBJECT=") +
            escaped(subject(request)) + QStringLiteral("&CONTENT=") + replaceSpecialCharacters(report) +
            QStringLiteral("&user_email=") + escaped(request.email))
        .toUtf8();
}

namespace {

std::optional<QByteArray> exchange(URLRequest &request, QString *why)
{
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    URLConnection connection(request);
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
    URLResponse response;
    URLError error;
    std::optional<QByteArray> reply = connection.sendSynchronousRequest(request, &response, &error);
    if (!reply || response.statusCode() != 200) {
        if (why)
            *why = response.isNull() ? error.localizedDescription()
                                     : QStringLiteral("status %1").arg(response.statusCode());
        return std::nullopt;
    }
    return reply;
}

std::optional<QUrl> serviceUrl(const char *configured, const QString &route)
{
    QUrl url(key(configured));
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    url.setPath(route);
    return url;
}

} // namespace

QString MonitorErrorReport::lookUpPublicAddress()
{
    if (!QFile::exists(
            SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::LastUserLoginDetailsFilePath)) ||
        !DomainResponseHandler::isValidResponse())
        return QString(QLatin1String(""));
    const auto url = serviceUrl("AccountWebServerURL", QStringLiteral("/quarvel/app/getRemoteIP"));
    if (!url)
        return QString(QLatin1String(""));
    URLRequest request(*url, 60);
    QString why;
    const auto reply = exchange(request, &why);
    if (!reply) {
        ZPLogger::logMonitorTrace(QStringLiteral("Error in gettting pulic IP with  error  :%1").arg(why));
        return QString(QLatin1String(""));
    }
    return QJsonDocument::fromJson(*reply).object().value(QStringLiteral("remoteIp")).toString();
}

bool MonitorErrorReport::post(const QByteArray &body, bool console, QString *why)
{
    if (!DomainResponseHandler::isValidResponse()) {
        const QString line = console
                                 ? QStringLiteral("Proxy failure:Send error report to server failed in schedular controller")
                                 : QStringLiteral("Proxy failure:Send error report failed in schedular controller");
        ZPLogger::logMonitorTrace(line);
        if (why)
            *why = line;
        return false;
    }
    const auto url = serviceUrl("AccountServerURL", QStringLiteral("/cgi-bin/Notify_unicode"));
    if (!url) {
        if (why)
            *why = QStringLiteral("the account server is not an HTTPS address");
        return false;
    }
    URLRequest request(*url);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setHTTPBody(body);
    return exchange(request, why).has_value();
}

QString MonitorErrorReport::architectureLine(const QVariantMap &signInDetails)
{
    // The details name the entry to look at by another entry's value.
    QVariant named = signInDetails.value(signInDetails.value(QStringLiteral("serverName")).toString());
    if (!named.isValid())
        named = signInDetails.value(signInDetails.value(QStringLiteral("ZephaneUserName")).toString());
    return named.toString().startsWith(QLatin1String("vorn")) ? QStringLiteral("New Architecture")
                                                               : QStringLiteral("Old Architecture");
}
