// Small services of the engine controller that other parts of the engine call: the legacy driver's
// running flag, digests, the account record, battery, restored files' owner, language,
// reachability, the upgrade request and a few lookups.

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/network/ProxyController.h"
#include "common/network/ScriptURLConnection.h"
#include "common/network/URLLoader.h"
#include "common/network/URLRequest.h"
#include "common/network/URLResponse.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "common/platform/MainBundle.h"
#include "common/platform/NotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/UserFileIdentity.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/ZazivurAvevezController.h"

#include "engine/driver/DriverAttributes.h"
#include "engine/driver/DriverState.h"
#include "engine/shell/ZazivurAvevezControllerPrivate.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"
#include "common/account/User.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkInformation>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, true);
}

// A configuration value filled with a home folder and further values: the home goes into a
// leading "%@", or in place of a leading "~" when the value has no place for it.
QString withHome(const QString &key, const QString &home, const QVariantList &rest = {})
{
    const QString value = ZPLocalizedString(key);
    if (value.startsWith(QLatin1String("%@")))
        return ZPLoggerSupport::stringWithFormat(value, QVariantList{home} + rest);
    QString expanded = value;
    if (expanded.startsWith(QLatin1Char('~')))
        expanded = home + expanded.mid(1);
    return rest.isEmpty() || !expanded.contains(QLatin1String("%@"))
               ? expanded
               : ZPLoggerSupport::stringWithFormat(expanded, rest);
}

// A profile's files are read as root only as regular files of its user, reached without a link.
QByteArray readUserFile(const QString &path, const QString &profile)
{
    const ProfileFiles::Content content = ProfileFiles::read(path, profile);
    return content.ok() ? content.bytes : QByteArray();
}

QVariantMap readUserDictionary(const QString &path, const QString &profile, bool *found = nullptr)
{
    return ProfileFiles::readDictionary(path, profile, found);
}

QString readSysFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString powerSupplyFolder()
{
    const QString key = QStringLiteral("PowerSupplyFolderPath");
    const QString value = ZPLocalizedString(key);
    return value.isEmpty() || value == key ? QStringLiteral("/sys/class/power_supply") : value;
}

// The restore folder named by the profile's "RestorePath" file, when it is a real folder of the
// profile's user reached without any link on the way; null otherwise. With `opened`, the folder
// stays open there (-1 when refused) for work relative to it: a folder swapped for a link after
// the check cannot lead root's rights elsewhere.
QString checkedRestoreFolder(const QString &profile, const QString &user,
                             const QuarvelOperationFileAccess::Owner &owner, int *opened = nullptr)
{
    if (opened)
        *opened = -1;
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty())
        return {};
    const QString userFolder =
        StandardPath::standardize(withHome(QStringLiteral("UserFolder"), home, {user}));
    const QString named =
        QString::fromUtf8(readUserFile(userFolder + QStringLiteral("/RestorePath"), profile)).trimmed();
    if (named.isEmpty() || !named.startsWith(QLatin1Char('/')))
        return {};
    const QString folder = QDir::cleanPath(named);
    const int fd = UserFileIdentity::openFolderWithoutLinks(folder);
    struct stat st {};
    const bool usersOwn = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == owner.uid;
    if (!usersOwn) {
        if (fd >= 0)
            ::close(fd);
        trace(QStringLiteral(
                  "Restore folder of profile %1 is not a folder of its user; its files keep their owner")
                  .arg(profile));
        return {};
    }
    if (opened)
        *opened = fd;
    else
        ::close(fd);
    return folder;
}

// Entries of the Apple strings format ("key" = "value";), as the language folders hold them.
QVariantMap parseStringsTable(const QByteArray &bytes)
{
    const QVariant plist = PropertyList::fromData(bytes);
    if (plist.metaType().id() == QMetaType::QVariantMap)
        return plist.toMap();
    QVariantMap table;
    static const QRegularExpression entry(
        QStringLiteral(R"re("((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*;)re"));
    const auto unescape = [](QString text) {
        text.replace(QLatin1String("\\n"), QLatin1String("\n"));
        text.replace(QLatin1String("\\\""), QLatin1String("\""));
        text.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        return text;
    };
    auto it = entry.globalMatch(QString::fromUtf8(bytes));
    while (it.hasNext()) {
        const auto match = it.next();
        table.insert(unescape(match.captured(1)), unescape(match.captured(2)));
    }
    return table;
}

// A token goes into an address and a command text: only characters that need no quoting.
bool isPlainToken(const QString &token)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._~-]+$"));
    return plain.match(token).hasMatch();
}

} // namespace

// ---- Running flag ----

bool ZazivurAvevezController::mIsRunning() const
{
    return mDriverState->isRunning();
}

void ZazivurAvevezController::setMIsRunning(bool running)
{
    mDriverState->setRunning(running);
}

ZazivurAvevezController::DriverJob ZazivurAvevezController::driverJob() const
{
    DriverJob job;
    DriverState &state = *mDriverState;
    std::lock_guard lock(state.lock());
    job.running = state.isRunning();
    job.continuous = state.mISCDPBackupRunning;
    job.scheduled = state.mISScheduleBackup;
    job.schedulerUser = state.CurrentSchedulerUser;
    job.opType = state.ScheduleOpType;
    job.paused = state.isPause;
    job.retry = state.isRetry;
    job.progressStarted = state.progressStarted;
    job.smallFilesStarted = state.isLessThan3MBBackupStartedSchB;
    job.pauseData = state.scPausestatedata;
    job.sessionFile = state.mSessionFilePath;
    job.schedule = state.gCurrentSchedule;
    return job;
}

// ---- Digests and the offline sign-in check ----

// ---- The account record ----

void ZazivurAvevezController::buildUserObject(const QString &user, const QString &profile)
{
    const QString owner =
        profile.isEmpty() || profile == QLatin1String("None") ? getConsoleUserName() : profile;
    const QString home = SystemLocations::homeDirectoryForProfile(owner);
    if (home.isEmpty())
        return;
    bool found = false;
    QVariantMap details =
        readUserDictionary(withHome(QStringLiteral("LoginDetailsFilePath"), home, {user}), owner, &found);
    if (!found)
        return;
    details.insert(QStringLiteral("isVorn"), mIsVornUser());
    const QString storagePort = UserDS::userDsObject()->getVornSrvPort(currentDaemonOperationProfile());
    const QString account = details.value(QStringLiteral("Username")).toString();
    User::sharedUser()->fillFromLoginDetails(details, storagePort,
                                             [this, account] { return privateKeyValueForUser(account); });
}

// ---- Battery ----

QVariantMap ZazivurAvevezController::getBatteryStatusDetails() const
{
    const QDir folder(powerSupplyFolder());
    const QStringList entries =
        folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : entries) {
        const QString base = folder.filePath(name) + QLatin1Char('/');
        const QString type = readSysFile(base + QStringLiteral("type"));
        if (type != QLatin1String("Battery") && type != QLatin1String("UPS"))
            continue;
        const QString status = readSysFile(base + QStringLiteral("status"));
        int capacity = readSysFile(base + QStringLiteral("capacity")).toInt();
        if (!QFileInfo::exists(base + QStringLiteral("capacity"))) {
            const double now = readSysFile(base + QStringLiteral("energy_now")).toDouble();
            const double full = readSysFile(base + QStringLiteral("energy_full")).toDouble();
            capacity = full > 0 ? int(now * 100.0 / full + 0.5) : 0;
        }
        const QString present = readSysFile(base + QStringLiteral("present"));
        return {
            {QStringLiteral("Name"), name},
            {QStringLiteral("Type"),
             type == QLatin1String("UPS") ? QStringLiteral("UPS") : QStringLiteral("InternalBattery")},
            {QStringLiteral("Current Capacity"), capacity},
            {QStringLiteral("Max Capacity"), 100},
            {QStringLiteral("Is Present"), present.isEmpty() || present == QLatin1String("1")},
            {QStringLiteral("Is Charging"), status == QLatin1String("Charging")},
            {QStringLiteral("Power Source State"), status == QLatin1String("Discharging")
                                                       ? QStringLiteral("Battery Power")
                                                       : QStringLiteral("AC Power")},
        };
    }
    return {};
}

void ZazivurAvevezController::updateBatteryStatusDetails()
{
    const QVariantMap battery = getBatteryStatusDetails();
    setCurrentCapacity(battery.value(QStringLiteral("Current Capacity")).toString());
    setBatteryDetailsDictionary(PropertyList::readDictionary(ZPLoggerSupport::stringWithFormat(
        QStringLiteral("%@/BatteryStatus.plist"), {applicationFilePathRoot()})));
}

void ZazivurAvevezController::writeSessionLogForBatteryStatus()
{
    ZPBackupProgressLogger *logger = ZPBackupProgressLogger::progressLogger();
    const QString file = mSessionFilePath();
    logger->writeSessionLog(QStringLiteral("Backup has been skipped due to low battery"), file, true);
    logger->writeSessionLog(ZPLoggerSupport::stringWithFormat(QStringLiteral("\nStart Time: %@"),
                                                              {ZPUtility::getSessionLogTime()}),
                            file, true);
    logger->writeSessionLog(
        ZPLoggerSupport::stringWithFormat(QStringLiteral("\nFiles considered for backup: %ld "), {0}), file,
        true);
    logger->writeSessionLog(ZPLoggerSupport::stringWithFormat(
                                QStringLiteral("\nFiles already present in your account: %ld "), {0}),
                            file, true);
    logger->writeSessionLog(
        ZPLoggerSupport::stringWithFormat(QStringLiteral("\nFiles backed up now: %ld, Size: %ld "), {0, 0}),
        file, true);
}

// ---- Restored files ----

void ZazivurAvevezController::changeRestoreLocationPermissionForFiles(const QStringList &names,
                                                                      const QString &profile,
                                                                      const QString &user)
{
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(profile);
    if (!owner) {
        trace(QStringLiteral("Restored files not given to profile %1: no such user").arg(profile));
        return;
    }
    int opened = -1;
    const QString folder = checkedRestoreFolder(profile, user, *owner, &opened);
    if (folder.isEmpty())
        return;
    for (const QString &name : names) {
        // Only entries right inside the restore folder, reached from its descriptor.
        const QByteArray native = QFile::encodeName(name);
        struct stat st {};
        if (native.isEmpty() || native.contains('/') || native == "." || native == ".." ||
            ::fstatat(opened, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
            continue;
        if (!QuarvelOperationFileAccess::giveEntryToOwner(opened, native, *owner))
            trace(QStringLiteral("Restored item %1 could not be given to its user")
                      .arg(folder + QLatin1Char('/') + name));
    }
    ::close(opened);
    trace(QStringLiteral("permissions of all restored files has changed "));
}

void ZazivurAvevezController::restoreAttributesOfRestoredItems(const QStringList &entries, const QString &profile,
                                                               const QString &user)
{
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(profile);
    if (!owner || entries.isEmpty())
        return;
    const QString folder = checkedRestoreFolder(profile, user, *owner);
    if (folder.isEmpty())
        return;
    const DriverAttributes::Reset reset = DriverAttributes::saverReset(folder);
    for (const QString &restored : DriverAttributes::restoredFolders(entries, folder, mIsVornUser()))
        DriverAttributes::restoreXattributes(restored, folder, reset);
}

// ---- Language ----

QString ZazivurAvevezController::loadLanguageString(const QString &key) const
{
    static const QStringList known{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"),
                                   QStringLiteral("es")};
    QString language = QStringLiteral("en");
    const QString system = QLocale::system().uiLanguages().value(0).left(2);
    if (known.contains(system)) {
        const QString home = SystemLocations::homeDirectoryForProfile(getConsoleUserName());
        if (!home.isEmpty()) {
            const QVariantMap preferences = readUserDictionary(
                SystemLocations::userPreferencesFolder(home) + QStringLiteral("com.dezidizav.Quarvel.plist"),
                getConsoleUserName());
            const QVariantList languages = preferences.value(QStringLiteral("AppleLanguages")).toList();
            if (!languages.isEmpty())
                language = languages.first().toString();
        }
    }
    // The user's preference names a folder of the bundle: a language code, never a path.
    static const QRegularExpression code(QStringLiteral("^[A-Za-z]{2,3}([_-][A-Za-z0-9]{1,8})*$"));
    if (!code.match(language).hasMatch())
        language = QStringLiteral("en");
    QFile table(MainBundle::bundlePath() + QLatin1Char('/') + language +
                QStringLiteral(".lproj/Localizable.strings"));
    if (!table.open(QIODevice::ReadOnly))
        return key;
    return parseStringsTable(table.readAll()).value(key, key).toString();
}

void ZazivurAvevezController::changeLanguage(const QVariantMap &userInfo)
{
    const QStringList order =
        ZPUtility::languageOrderForCode(userInfo.value(QStringLiteral("language")).toString());
    const QString path = applicationFilePathDaemonPreference();
    QVariantMap preferences = PropertyList::readDictionary(path);
    preferences.insert(QStringLiteral("AppleLanguages"), order);
    if (!PropertyList::write(path, preferences, PropertyList::Format::Xml, nullptr, 0644))
        return;
    // The engine starts again in the new language.
    QTimer::singleShot(d->serviceTimings.get().languageRestartDelayMs, QCoreApplication::instance(),
                       [] { QCoreApplication::exit(0); });
}

// ---- Reachability ----

void ZazivurAvevezController::constructNWReachablityObject()
{
    if (!QNetworkInformation::loadDefaultBackend() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        trace(QStringLiteral("No reachability backend: network changes go unnoticed"));
        return;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    if (!information)
        return;
    QObject::disconnect(d->reachabilityWatch);
    d->reachabilityWatch =
        connect(information, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    // Unknown tells nothing either way.
                    if (reachability == QNetworkInformation::Reachability::Unknown)
                        return;
                    networkReachabilityCallback(reachability == QNetworkInformation::Reachability::Online);
                });
}

void ZazivurAvevezController::networkReachabilityCallback(bool reachable)
{
    // The engine's own flag follows every report: a console session started later (after the
    // network came back, say) reads it to decide whether to connect.
    setIsNetworkRechable(reachable);
    if (!reachable) {
        d->isReachable.store(false);
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("NetworkReachability"), nullptr,
                                                             {{QStringLiteral("Rechability"), false}});
        return;
    }
    if (d->isReachable.exchange(true))
        return;
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("NetworkReachability"), nullptr,
                                                         {{QStringLiteral("Rechability"), true}});
}

// ---- Account plan ----

bool ZazivurAvevezController::validateUser(const QVariantMap &details) const
{
    if (details.contains(QStringLiteral("ParentAccount")))
        return true;
    const QString plan = details.value(QStringLiteral("Plan")).toString();
    if (plan == QLatin1String("Personal"))
        return false;
    if (plan == QLatin1String("Unpaid"))
        return !details.value(QStringLiteral("planspecial")).toString().isEmpty();
    return true;
}

// ---- HTTP ----

QVariant ZazivurAvevezController::httpCall(const QString &url) const
{
    URLRequest request{QUrl(url)};
    request.setValue(QStringLiteral("close"), QStringLiteral("Connection"));
    URLResponse response;
    URLError error;
    const auto body = URLLoader::sendSynchronousRequest(request, &response, &error);
    if (!body || body->isEmpty())
        return {};
    // The whole answer is one JSON text, however the transport cut it.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        trace(QStringLiteral("The answer of %1 is no JSON text").arg(QUrl(url).host()));
        return {};
    }
    return document.toVariant();
}

std::shared_ptr<ScriptURLConnection>
ZazivurAvevezController::setupConnectionForURL(const QString &url, const QString &body,
                                               const QString &outputFormat)
{
    URLRequest request(QUrl(url), 20.0);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setReloadIgnoringLocalCacheData(true);
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(body.toUtf8());
    auto connection = std::make_shared<ScriptURLConnection>(request);

    // The console user's proxy settings, read as that user's file (its path's "~" is that user's home).
    const QVariantMap proxy = ProfileFiles::readDictionary(
        pathForApplicationFile(*this, EngineFile::ProxySetting), applicationFileConsoleUser());
    if (!proxy.isEmpty()) {
        const int enable = proxy.value(ProxyController::PROXY_ENABLE).toInt();
        if ((enable == 1 || enable == 2) && proxy.value(ProxyController::PROXY_AUTH_ENABLE).toInt() == 1 &&
            proxy.contains(ProxyController::PROXY_PASSWORD))
            connection->SetUserName(
                proxy.value(ProxyController::PROXY_USER_NAME).toString(),
                decryptedString(proxy.value(ProxyController::PROXY_PASSWORD).toString()));
    }
    connection->setDelegate(this);
    connection->setOutPutFormat(outputFormat);
    connection->startLoading();
    return connection;
}

void ZazivurAvevezController::ConnectionDidReceivedData(const QByteArray &data,
                                                        ScriptURLConnection *connection)
{
    const auto pending = getAccessTokenConnection();
    if (!connection || pending.get() != connection)
        return;
    setGetAccessTokenConnection(nullptr);
    const QStringList parts = QString::fromUtf8(data).split(QLatin1Char(':'));
    if (parts.value(0) != QLatin1String("SUCCESS")) {
        trace(QStringLiteral("Upgrade token request refused"));
        return;
    }
    QString token = parts.value(1);
    token.remove(QLatin1Char('\r'));
    token.remove(QLatin1Char('\n'));
    if (!isPlainToken(token)) {
        trace(QStringLiteral("Upgrade token request answered with an unusable token"));
        return;
    }
    QUrl address(ZPLocalizedString(QStringLiteral("WebSiteURL")));
    address.setPath(QStringLiteral("/quarvel/desktop/Auto"));
    address.setQuery(QStringLiteral("token=") + token);
    const QString command = QStringLiteral("open \"%1\"").arg(address.toString(QUrl::FullyEncoded));
    // The engine has no display: the console user's monitor opens the page in that session. The
    // address signs the account in, so it goes to that monitor only and never into a log.
    const QString profile = getConsoleUserName();
    trace(QStringLiteral("Upgrade page handed to the monitor of profile %1").arg(profile));
    sendDataTagToProfile(
        {{QStringLiteral("type"), QStringLiteral("OpenWindowforUpgrade")}, {QStringLiteral("data"), command}},
        5, profile);
}

void ZazivurAvevezController::connectionFailedWithError(const URLError &error,
                                                        ScriptURLConnection *connection)
{
    Q_UNUSED(error);
    Q_UNUSED(connection);
}

// ---- Lookups ----

QVariantMap ZazivurAvevezController::notificationDetailsForUser(const QString &name) const
{
    const qsizetype separator = name.indexOf(QLatin1String(": "));
    const QString account = separator < 0 ? name : name.left(separator);
    QString profile;
    if (gCurrentSchedule()) {
        if (const auto hooks = legacyJobHooks())
            profile = hooks->currentScheduleProfileName();
    }
    if (profile.isEmpty())
        profile = currentUserName();
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty())
        return {};
    return readUserDictionary(withHome(QStringLiteral("NotificationDetailsFilePath"), home, {account}),
                              profile);
}

quint64 ZazivurAvevezController::numberOfFilesInSync() const
{
    if (UserDS::userDsObject()->typeOfUser(gQuarvelUserName()) != AccountType::Plain && !mIsLocalBackup())
        return quint64(qMax<qint64>(fileInSyncCount(), 0));
    return quint64(mTotalSyncFileList().size());
}
