#include "engine/remote/ConsoleErrorReport.h"

#include "common/categories/ZephaneExtension.h"
#include "common/account/ZPUtility.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleBackupSetReport.h"
#include "engine/remote/ConsoleWebApplicationServer.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/utility/urlEncode.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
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

const QString kSeparator = QString(96, QLatin1Char('*')) + QLatin1Char('\n');

QString megabytes(double value)
{
    return QString::number(std::max(0.0, value), 'f', 0);
}

// The settings window keeps each exclusion table as name -> selected: the report lists the names
// in force. A plain list is taken as it stands.
QStringList exclusionEntries(const QVariant &table)
{
    if (table.typeId() != QMetaType::QVariantMap)
        return table.toStringList();
    QStringList names;
    const QVariantMap entries = table.toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        if (it.value().toBool())
            names.append(it.key());
    return names;
}

// The sync helper's logs: every entry whose path in the session-log folder begins with "QVSync",
// at any depth, as text. The folder is the user's: only what starts so is walked, and the report
// takes them up to one file's bound in all and a thousand entries, so the root engine never holds
// whatever number of logs she keeps there (several times over, as the report is composed).
QStringList syncLogs(const QString &folder, const QString &profile)
{
    constexpr int kMaxEntries = 1000;
    qint64 room = ProfileFiles::kMaxBytes;
    QStringList texts;
    bool full = false;
    const auto take = [&](const QString &entry) {
        if (texts.size() >= kMaxEntries || room <= 0) {
            full = true;
            return;
        }
        const auto content = ProfileFiles::read(entry, profile, room);
        if (content.ok())
            room -= content.bytes.size();
        texts.append(content.ok() ? QString::fromUtf8(content.bytes) : QString());
    };
    QDirIterator top(folder, {QStringLiteral("QVSync*")},
                     QDir::AllEntries | QDir::NoDotAndDotDot | QDir::CaseSensitive);
    while (top.hasNext() && !full) {
        const QString entry = top.next();
        take(entry);
        if (!top.fileInfo().isDir() || top.fileInfo().isSymLink())
            continue;
        QDirIterator below(entry, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (below.hasNext() && !full)
            take(below.next());
    }
    if (full)
        remoteTrace(
            QStringLiteral("Error report: the sync logs past %1 entries or %2 bytes in %3 are left out")
                .arg(kMaxEntries)
                .arg(ProfileFiles::kMaxBytes)
                .arg(folder));
    return texts;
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
    engine::EngineSupportFileManager files;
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

ConsoleErrorReport::Facts ConsoleErrorReport::gatherFacts(const QString &account, const QString &profile)
{
    Facts facts;
    facts.publicAddress = ConsoleWebApplicationServer::publicAddress();
    facts.thinClient = ZPUtility::isThinClient();
    facts.dedup = UserDS::userDsObject()->isDedupServerForUserName(account);
    const QVariantMap dedupSettings = ProfileAccountFiles::dictionary(QStringLiteral("DeduplicationSettingFilePath"), profile, account);
    facts.deduplicationEnabled = dedupSettings.value(QStringLiteral("deduplicationEnabled")).toBool();
    // The profile's own copy of the quota.
    if (ProfileAccountFiles::exists(QStringLiteral("UserDetailsPath"), profile, account)) {
        const QVariantMap quota = ProfileAccountFiles::dictionary(QStringLiteral("UserDetailsPath"), profile, account);
        facts.quotaMB = std::pair{decryptedString(quota.value(QStringLiteral("TOTALQUOTASIZE")).toString()).toDouble(),
                                  decryptedString(quota.value(QStringLiteral("USEDQUOTASIZE")).toString()).toDouble()};
    }
    facts.machineDetails = ZPUtility::machineDetails();
    facts.releaseDate =
        PropertyList::readDictionary(MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist"))).value(QStringLiteral("ReleaseDate")).toString();
    const auto path = [&](const char *key) { return ConsoleBackupSetReport::profilePath(QLatin1String(key), profile, account); };
    // The rest lies in the profile's home: read as its user.
    runWithProfileUserRights(profile, [&] {
        if (facts.dedup && !facts.thinClient &&
            ProfileFiles::readDictionary(path("LoginDetailsFilePath"), profile).value(QStringLiteral("dedup_enabled")).toBool())
            facts.optimizeCpu = dedupSettings.value(QStringLiteral("OptimizeCpu")).toBool();
        if (ProfileFiles::readDictionary(path("SyncStateFilePath"), profile).value(account).toBool()) {
            facts.syncUsedMB = ProfileFiles::readDictionary(path("SyncDetailsUserPath"), profile).value(QStringLiteral("USEDQUOTASIZE")).toDouble();
            const auto index = ProfileFiles::read(path("IndexFileInfoPath"), profile);
            if (index.ok())
                facts.syncIndex = QString::fromUtf8(index.bytes);
        }
        // The settings window's file of the profile, as the engine's other readers of it find it.
        const QString settings = engine::EngineSupportFileManager::pathForAccountFile(
            account, profile, EngineCatalogueFile::ApplicationUserDefault);
        if (!settings.isEmpty())
            facts.appSettings = ProfileFiles::readDictionary(settings, profile).value(account).toMap();
        // The folder's value holds the home alone, no account.
        const QString logs = engine::EngineSupportFileManager::pathForAccountFile(
            account, profile, EngineCatalogueFile::SessionLogsNewFolderPath);
        if (!logs.isEmpty())
            facts.syncLogs = syncLogs(logs, profile);
        return true;
    });
    return facts;
}

QString ConsoleErrorReport::composeText(const QVariantMap &request, const QString &account, const QStringList &logs,
                                        const Facts &facts)
{
    const QString name = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    QString text = QStringLiteral("<<< USER FEEDBACK FROM %1 version %2 >>>\n").arg(name.toUpper(), QCoreApplication::applicationVersion());
    text += QStringLiteral("User's Operating System: %1 \n").arg(QSysInfo::prettyProductName());
    text += QStringLiteral("OS Version: %1\n").arg(QSysInfo::productVersion());
    text += QStringLiteral("Computer Name: %1\n").arg(ZPUtility::machineName());
    text += QStringLiteral("System Architecture: %1\n").arg(QSysInfo::currentCpuArchitecture());
    if (!facts.publicAddress.isEmpty())
        text += QStringLiteral("Gateway IP: %1\n").arg(facts.publicAddress);
    const auto proxy = DomainResponseHandler::getProxySettings(QStringLiteral("ProxySetting"));
    const bool viaProxy = proxy && proxy->value(QStringLiteral("ProxyEnable")).toInt() != 0;
    text += QStringLiteral("Does the user connect through a proxy server? %1\n")
                .arg(viaProxy ? QStringLiteral("Connected via Proxy server") : QStringLiteral("Direct (No Proxy Server)"));
    QString accountText = escaped(account);
    if (facts.dedup)
        accountText += facts.thinClient ? QStringLiteral("[DT]")
                                        : QStringLiteral("[D]") + (facts.deduplicationEnabled ? QStringLiteral("[1]") : QStringLiteral("[0]"));
    else if (facts.thinClient)
        accountText += QStringLiteral("[T]");
    text += QStringLiteral("%1 Username: %2 \n").arg(name, accountText);
    if (facts.optimizeCpu)
        text += QStringLiteral("Optimize CPU Resources: %1\n").arg(*facts.optimizeCpu ? 1 : 0);
    if (facts.quotaMB) {
        text += QStringLiteral("User's Quota: %1 MB\n").arg(QString::number(facts.quotaMB->first, 'f', 0));
        text += QStringLiteral("User's Used Space: %1 MB\n").arg(megabytes(facts.quotaMB->second));
    }
    if (facts.syncUsedMB) {
        text += QStringLiteral("Sync user's Used Space: %1 MB\n").arg(megabytes(*facts.syncUsedMB));
        if (facts.syncIndex)
            text += QStringLiteral("Sync index: %1").arg(*facts.syncIndex);
    }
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
    if (!facts.appSettings.isEmpty()) {
        const auto bit = [&](const char *key) { return facts.appSettings.value(QLatin1String(key)).toBool() ? 1 : 0; };
        text += QStringLiteral("--------------App Settings--------------\n\n");
        // Two keys carry a trailing blank, as the settings window stores them.
        text += QStringLiteral("ShowHiddenFiles:%1 EnableExcludeHiddenFiles:%2 wakeSettings:%3 powerOffEnabled:%4\n")
                    .arg(bit("ShowHiddenFilesKey "))
                    .arg(bit("enableExcludeHiddenFilesKey"))
                    .arg(bit("SleepWakeupModeKey"))
                    .arg(bit("PowerAfterScheduledJob "));
        const QStringList full = exclusionEntries(facts.appSettings.value(QStringLiteral("User specified Exclusion")));
        if (!full.isEmpty())
            text += QStringLiteral("Fullpths to be excluded : (%1) \n").arg(full.join(QStringLiteral(", ")));
        const QStringList partial = exclusionEntries(facts.appSettings.value(QStringLiteral("Partial File Exclusion")));
        if (!partial.isEmpty())
            text += QStringLiteral("Partial patterns to be excluded:(%1) \n").arg(partial.join(QStringLiteral(", ")));
    }
    text += facts.machineDetails + QStringLiteral("\n\n\n") + kSeparator;
    for (const QString &log : facts.syncLogs)
        text += log + QLatin1Char('\n') + kSeparator;
    text += QStringLiteral("Release Date : %1\n").arg(facts.releaseDate) + kSeparator;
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
    const QString text = composeText(request, account, engineLogs(account, profile), gatherFacts(account, profile));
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
    const QByteArray reply = connection.sendSynchronousRequest(post, &error);
    if (!error.isNull()) {
        remoteTrace(QStringLiteral("Error in sending error report :%1").arg(error.localizedDescription()));
        return false;
    }
    // The reply goes to the trace in the channel encoding, never as plain text.
    remoteTrace(QStringLiteral("Sending error report response : %1")
                    .arg(urlEncode::encodePerRequirement(QString::fromUtf8(reply))));
    return true;
}
