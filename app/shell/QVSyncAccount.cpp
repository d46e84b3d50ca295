#include "app/shell/QVSyncAccount.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/PlistValue.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/script/ScriptController.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFailedToEnable = QStringLiteral("Failed to enable sync. Try again.");
const QString kCloudDrive = QStringLiteral("Cloud-Drive");

QString path(const char *key, const QString &account = QString())
{
    return QVAccountFiles::setting(QString::fromLatin1(key), account);
}

QString localized(const QString &key)
{
    const QString text = ZPLocalizedString(key);
    return text.isEmpty() ? key : text;
}

bool contains(const QVariantMap &reply, const char *key, const char *text)
{
    return reply.value(QLatin1String(key)).toString().contains(QLatin1String(text), Qt::CaseInsensitive);
}

bool equals(const QVariantMap &reply, const char *key, const char *text)
{
    return reply.value(QLatin1String(key)).toString().compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
}

// Narrows one entry to at most 0755 and walks into folders; links are never followed.
void narrowAt(int parent, const QByteArray &name)
{
    struct stat info {};
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode))
        return;
    const mode_t narrowed = info.st_mode & 07755 & ~mode_t(S_ISUID | S_ISGID);
    if ((info.st_mode & 07777) != narrowed)
        ::fchmodat(parent, name.constData(), narrowed, 0);
    if (!S_ISDIR(info.st_mode))
        return;
    const int folder = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    QDir listing(QStringLiteral("/proc/self/fd/%1").arg(folder));
    const QStringList entries =
        listing.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
        narrowAt(folder, QFile::encodeName(entry));
    ::close(folder);
}

} // namespace

QVSyncAccount::QVSyncAccount(QVSyncAccountHost &host, Account account)
    : mHost(host), mAccount(std::move(account))
{
}

QVSyncAccount::~QVSyncAccount() = default;

void QVSyncAccount::trace(const QString &text) const
{
    QVAccountFiles::trace(text);
}

QString QVSyncAccount::keyArgument() const
{
    return mAccount.isDefaultKey ? QStringLiteral("default") : mAccount.privateKey;
}

bool QVSyncAccount::takePending(Request request)
{
    // The script controller may answer a "<root>" reply twice (its line form and its XML form):
    // only the first answer of a request counts.
    return mPending.remove(int(request));
}

QString QVSyncAccount::cleanedCredential(const QString &value)
{
    if (!value.contains(QLatin1String("</login>")))
        return value;
    const qsizetype cut = value.indexOf(QLatin1String("><"));
    return cut < 0 ? value : value.left(cut);
}

QString QVSyncAccount::cleanedServer(const QString &value)
{
    const qsizetype cut = value.indexOf(QLatin1String("><"));
    return cut < 0 ? value : value.left(cut);
}

void QVSyncAccount::narrowModes(const QString &folder)
{
    const QFileInfo info(folder);
    const int parent =
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    narrowAt(parent, QFile::encodeName(info.fileName()));
    ::close(parent);
}

void QVSyncAccount::createSyncUser()
{
    createSyncAccount = std::make_unique<ScriptController>();
    createSyncAccount->setDelegate(this);
    mPending.insert(int(Request::Create));
    createSyncAccount->CreateDedavirOrodAccount(mAccount.name, mAccount.password, keyArgument());
}

void QVSyncAccount::resetUnlinkStatus()
{
    const QString file = path("SyncUnlinkFilePath");
    QVariantMap unlink = QVAccountFiles::readDictionary(file);
    if (!PlistValue::boolValue(unlink.value(lowerName())))
        return;
    unlink.insert(lowerName(), false);
    QVAccountFiles::writeDictionary(file, unlink);
}

void QVSyncAccount::performSyncLogin()
{
    if (mCalledOnce)
        return;
    mCalledOnce = true;
    resetUnlinkStatus();
    // The unlink entry is looked up by the name as typed.
    if (PlistValue::boolValue(
            QVAccountFiles::readDictionary(path("SyncUnlinkFilePath")).value(mAccount.name)))
        return;
    syncUserPassword = std::make_unique<ScriptController>();
    syncUserPassword->setDelegate(this);
    syncDetails = std::make_unique<ScriptController>();
    syncDetails->setDelegate(this);
    mDetails = {{QStringLiteral("Quarvel username"), lowerName()},
                {QStringLiteral("Quarvel password"), encryptedString(mAccount.password)},
                {QStringLiteral("isDefaultKey"), mAccount.isDefaultKey},
                {QStringLiteral("Quarvel privateKey"), encryptedString(mAccount.privateKey)}};
    mPending.insert(int(Request::Credentials));
    syncUserPassword->GetDedavirorodAccountUsernameAndPassword(mAccount.name, mAccount.password,
                                                               keyArgument());
}

QString QVSyncAccount::syncContainerPathForUser(const QString &, const QString &location) const
{
    const QVariantMap references = QVAccountFiles::readDictionary(path("SyncFolderReference"));
    const QString user = lowerName();
    const QString home = QDir::homePath() + QLatin1Char('/') + kCloudDrive;
    QString base;
    if (!location.isEmpty())
        base = QDir(location).filePath(kCloudDrive);
    else if (QFileInfo::exists(home + QLatin1Char('_') + user) && references.isEmpty())
        base = home + QLatin1Char('_') + user;
    else
        base = home;
    if (references.isEmpty())
        return base;
    if (references.contains(user)) {
        const QString recorded = references.value(user).toString();
        if (location.isEmpty() || QFileInfo(recorded).absolutePath() == QDir(location).absolutePath())
            return recorded;
    }
    bool recordedElsewhere = false;
    for (const QVariant &value : references)
        recordedElsewhere = recordedElsewhere || value.toString() == base;
    if (recordedElsewhere || QFileInfo::exists(base))
        return base + QLatin1Char('_') + user;
    return base;
}

void QVSyncAccount::handleSyncContainerPath()
{
    const QString folder = syncContainerPathForUser(mAccount.name);
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        trace(QStringLiteral("Sync folder %1 could not be made").arg(folder));
    const QString file = path("SyncFolderReference");
    QVariantMap references = QVAccountFiles::readDictionary(file);
    references.insert(mDetails.value(QStringLiteral("Quarvel username")).toString().toLower(), folder);
    mDetails.insert(QStringLiteral("Sync container path"), folder);
    QVAccountFiles::writeDictionary(file, references);
}

void QVSyncAccount::setplistEntries(const QVariantMap &reply)
{
    mDetails.insert(QStringLiteral("DedavirOrod username"),
                    reply.value(QStringLiteral("username_sync")).toString());
    mDetails.insert(QStringLiteral("DedavirOrod password"),
                    encryptedString(reply.value(QStringLiteral("password_sync")).toString()));
    mDetails.insert(QStringLiteral("Account plan"), reply.value(QStringLiteral("plan")).toString());
    mDetails.insert(QStringLiteral("Pnsserver"), reply.value(QStringLiteral("pns_sync")).toString());
}

void QVSyncAccount::setDedavirOrodAccountDetails(const QVariantMap &reply)
{
    const QString server = reply.value(QStringLiteral("vornsrvr")).toString();
    mDetails.insert(QStringLiteral("IP"), reply.value(QStringLiteral("vornsrvrip")).toString());
    mDetails.insert(QStringLiteral("vornwebsrvrip"),
                    cleanedServer(reply.value(QStringLiteral("vornwebsrvrip")).toString()));
    mDetails.insert(QStringLiteral("vornwebserver"),
                    cleanedServer(reply.value(QStringLiteral("vornwebsrvr")).toString()));
    mDetails.insert(QStringLiteral("UserAtServer"),
                    QStringLiteral("%1@%2::zephane")
                        .arg(mDetails.value(QStringLiteral("DedavirOrod username")).toString(), server));
    mDetails.insert(QStringLiteral("vornserver"), server);
    for (const char *key : {"Unlink status", "Pause", "Re-initialize", "Move in progress"})
        mDetails.insert(QString::fromLatin1(key), QStringLiteral("0"));
    mDetails.insert(QStringLiteral("Sync container path"), QDir::homePath() + QLatin1Char('/') + kCloudDrive);
}

void QVSyncAccount::writeSyncPlist()
{
    const QString user = lowerName();
    const QString lastAccount = mLastAccount ? mLastAccount() : QString();
    handleSyncContainerPath();
    const QString folder = mDetails.value(QStringLiteral("Sync container path")).toString();

    const QString detailsFile = path("SyncDetailsFilePath", mAccount.name);
    if (QFileInfo::exists(detailsFile)) {
        // The helper's own state ("Unlink status", "Pause", ...) stays as it stored it.
        QVariantMap stored = QVAccountFiles::readDictionary(detailsFile);
        for (const char *key :
             {"Quarvel username", "Quarvel password", "DedavirOrod username", "DedavirOrod password",
              "Account plan", "isDefaultKey", "Quarvel privateKey", "Sync container path", "IP", "Pnsserver",
              "UserAtServer", "vornwebsrvrip", "vornwebserver"}) {
            const QString name = QString::fromLatin1(key);
            if (mDetails.contains(name))
                stored.insert(name, mDetails.value(name));
        }
        QVAccountFiles::writeDictionary(detailsFile, stored);
    } else {
        QVAccountFiles::writeDictionary(detailsFile, mDetails);
    }
    trace(QStringLiteral("containerPath:%1").arg(folder));

    const QString enableFile = path("SyncEnableStateFilePath");
    QVariantMap enabled = QVAccountFiles::readDictionary(enableFile);
    if (!enabled.contains(user))
        enabled.insert(user, false);
    const QString changeFile = path("QVSyncPassowordChangeFilePath");
    QVariantMap changes = QVAccountFiles::readDictionary(changeFile);
    if (QFileInfo::exists(changeFile) && changes.contains(user)) {
        enabled.insert(user, true);
        changes.remove(user);
        QVAccountFiles::writeDictionary(changeFile, changes);
        mHost.postSessionSignal(ZPLocalizedString(QStringLiteral("EnableDisableSync")),
                                {{QStringLiteral("Operation"), QStringLiteral("EnableSync")}});
        trace(QStringLiteral("Password change case injecting plugin"));
        mHost.injectFinderPlugin(5000);
    }
    QVAccountFiles::writeDictionary(enableFile, enabled);
    if (ZPUtilityBase::getTabViewPlanType() == 1)
        mHost.displaySyncView();

    const QString written =
        QVAccountFiles::readDictionary(detailsFile).value(QStringLiteral("Quarvel username")).toString();
    if (!lastAccount.isEmpty() && lastAccount != written) {
        trace(QStringLiteral("user change case injecting plugin"));
        mHost.injectFinderPlugin(0);
    }
    const QString lastDetails = path("LastSyncUserLoginDetailsFilePath");
    if (QFileInfo::exists(lastDetails) || QFileInfo(lastDetails).isSymLink()) {
        QFile::remove(lastDetails);
        mHost.removeFolderFromSideBar();
    }
    const bool syncEnabled = PlistValue::boolValue(enabled.value(user));
    if (syncEnabled) {
        const QVariantMap details = QVAccountFiles::readDictionary(detailsFile);
        if (!QVAccountFiles::writeDictionary(lastDetails, details))
            trace(QStringLiteral("Sync copy to general location failed due to %1").arg(lastDetails));
        mHost.displayFolderOnSidebar();
    }
    trace(QStringLiteral("Sync plist, sync folder reference information are written successfully"));

    const QString marker = path("pluginInstal");
    if (QFileInfo::exists(marker)) {
        // An in-process walk in place of "chmod -R 755": only narrows, follows no link.
        narrowModes(folder);
        QFile::remove(marker);
        trace(QStringLiteral("removed installer files stated injuct plugin "));
        const QVariantMap enableState = QVAccountFiles::readDictionary(enableFile);
        const bool nowEnabled = PlistValue::boolValue(enableState.value(user));
        QStringList entries;
        for (auto it = enableState.cbegin(); it != enableState.cend(); ++it)
            entries << QStringLiteral("%1 = %2").arg(it.key()).arg(PlistValue::boolValue(it.value()) ? 1 : 0);
        trace(QStringLiteral("dict:{%1} user:%2 isSyncEnabled:%3")
                  .arg(entries.join(QStringLiteral("; ")), user)
                  .arg(nowEnabled ? 1 : 0));
        if (nowEnabled) {
            trace(QStringLiteral("Killing Old Rizizar called"));
            mHost.restartSyncHelper();
        }
    } else {
        trace(QStringLiteral("Not installed app so no nedd to injuct plugin "));
    }
    if (!QVAccountFiles::readDictionary(detailsFile).contains(QStringLiteral("USEDQUOTASIZE"))) {
        mHost.postSessionSignal(ZPLocalizedString(QStringLiteral("RecalQuotaForSync")), {});
        trace(QStringLiteral("RecalQuotaForSync Notification send"));
    }
}

QVSyncAccount::Request QVSyncAccount::requestOf(ScriptController *controller) const
{
    if (controller == createSyncAccount.get())
        return Request::Create;
    if (controller == syncUserPassword.get())
        return Request::Credentials;
    return Request::Details;
}

void QVSyncAccount::didScriptControllerFinishedSuccessfully(const QVariant &result,
                                                            ScriptController *controller)
{
    if (takePending(requestOf(controller)))
        replied(requestOf(controller), result);
}

void QVSyncAccount::connectionError(const QString &message, ScriptController *controller)
{
    if (takePending(requestOf(controller)))
        failed(requestOf(controller), message, false);
}

void QVSyncAccount::parsingFailedWithError(const QString &description, ScriptController *controller)
{
    if (takePending(requestOf(controller)))
        failed(requestOf(controller), description, true);
}

void QVSyncAccount::syncEnableFailed()
{
    mHost.stopSyncActivateAnimationWithError(localized(kFailedToEnable));
}

void QVSyncAccount::replied(Request request, const QVariant &result)
{
    const QVariantMap reply = result.toMap();
    switch (request) {
    case Request::Create:
        if (equals(reply, "res", "SUCCESS")) {
            if (contains(reply, "desc", "CONFIGURED SUCCESSFULLY")) {
                trace(QStringLiteral("Sync account configuration completed"));
                mCalledOnce = false;
                performSyncLogin();
            }
            return;
        }
        if (!equals(reply, "message", "ERROR"))
            return;
        if (equals(reply, "desc", "INVALID USER")) {
            trace(QStringLiteral("Sync configuration failed due to Invalid Quarvel username"));
        } else if (equals(reply, "desc", "INVALID PASSWORD")) {
            trace(QStringLiteral("Sync configuration failed due to Invalid Quarvel password"));
        } else if (equals(reply, "desc", "INVALID PARAMETERS")) {
            trace(QStringLiteral("Sync configuration failed due to Invalid email address or password"));
        } else if (contains(reply, "desc", "ALREADY CONFIGURED")) {
            trace(QStringLiteral("Sync user account is already configured"));
            mCalledOnce = false;
            performSyncLogin();
            return;
        } else {
            trace(QStringLiteral("Login failed. Error: %1")
                      .arg(reply.value(QStringLiteral("desc")).toString()));
        }
        syncEnableFailed();
        return;
    case Request::Credentials: {
        if (reply.isEmpty())
            return;
        if (contains(reply, "message", "FAILURE")) {
            trace(QStringLiteral("syncUserPassword failed. Error: %1")
                      .arg(reply.value(QStringLiteral("desc")).toString()));
            mFromLogin = false;
            return;
        }
        if (!reply.contains(QStringLiteral("username_sync"))) {
            mFromLogin = false;
            mHost.loadSyncWindowWithButtonOption(QStringLiteral("Activate"));
            return;
        }
        setplistEntries(reply);
        const QString enableFile = path("SyncEnableStateFilePath");
        QVariantMap enabled = QVAccountFiles::readDictionary(enableFile);
        if (!enabled.contains(lowerName()))
            enabled.insert(lowerName(), false);
        QVAccountFiles::writeDictionary(enableFile, enabled);
        if (ZPUtilityBase::getTabViewPlanType() == 1)
            mHost.displaySyncView();
        if (!QFileInfo::exists(path("SyncDetailsFilePath", mAccount.name)))
            QVAccountFiles::writeText(path("SyncFirstTimeUsageDetails", mAccount.name), QString());
        const QString name = cleanedCredential(reply.value(QStringLiteral("username_sync")).toString());
        const QString password = cleanedCredential(reply.value(QStringLiteral("password_sync")).toString());
        // The sync account's secrets stay out of the trace.
        trace(QStringLiteral("Get Details for val1:<sync name> val2:<sync password>"));
        if (!syncDetails) {
            syncDetails = std::make_unique<ScriptController>();
            syncDetails->setDelegate(this);
        }
        mPending.insert(int(Request::Details));
        syncDetails->getAccountDetails(name, password);
        trace(QStringLiteral("refresh Sync view with new state"));
        return;
    }
    case Request::Details:
        if (result.metaType().id() == QMetaType::QVariantMap && contains(reply, "message", "FAILURE")) {
            trace(
                QStringLiteral("Sync enable Failed %1").arg(reply.value(QStringLiteral("desc")).toString()));
            if (!mFromLogin && mHandleSyncEnable)
                mHost.handleSyncEnable();
            mHost.disableSyncInCaseOfLoginFail(mFromLogin);
            mFromLogin = false;
            mHandleSyncEnable = false;
            return;
        }
        if (result.metaType().id() == QMetaType::QVariantMap)
            setDedavirOrodAccountDetails(reply);
        writeSyncPlist();
        if (!mFromLogin) {
            if (mHandleSyncEnable)
                mHost.handleSyncEnable();
            else
                mHost.enableSync();
        }
        mFromLogin = false;
        mHandleSyncEnable = false;
        return;
    }
}

void QVSyncAccount::failed(Request request, const QString &error, bool parsing)
{
    if (request != Request::Create) {
        mFromLogin = false;
        if (mHandleSyncEnable)
            mHost.showSyncEnableError();
    }
    if (request == Request::Create || mHost.isSyncUserCreationInProcess())
        syncEnableFailed();
    trace(parsing ? QStringLiteral("Sync, parsingFailedWithError %1").arg(error)
                  : QStringLiteral("Sync, connectionError %1").arg(error));
}
