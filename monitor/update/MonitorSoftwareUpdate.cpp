#include "monitor/update/MonitorSoftwareUpdate.h"

#include "monitor/update/UpdateRules.h"
#include "monitor/update/UpdateWindows.h"

#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/URLConnection.h"
#include "common/network/URLExchange.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "monitor/shell/VurivevAzoveriController.h"
#include "common/ui/ZPUtilityWindows.h"
#include "common/utility/SignedFileVerifier.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <QUrlQuery>

#include <unistd.h>

namespace {

QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

void trace(const QString &text)
{
    ZPLogger::logMonitorTrace(text);
}

const QString kUnableToDownload =
    QStringLiteral("\t\t\tUnable to download.\n \tAn error occurred while downloading.");

// An https address of a configured service host with the path; nothing for another scheme.
std::optional<QUrl> serviceUrl(const char *configured, const QString &path)
{
    QUrl url(key(configured));
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    url.setPath(path);
    return url;
}

} // namespace

struct MonitorSoftwareUpdate::Download {
    std::unique_ptr<URLExchange> exchange;
    std::unique_ptr<QSaveFile> file;
    bool signature = false;
    int status = 0;
};

MonitorSoftwareUpdate::MonitorSoftwareUpdate(SoftwareUpdateHost host, QObject *parent)
    : QObject(parent), mHost(std::move(host))
{
    mPool.setMaxThreadCount(1);
}

MonitorSoftwareUpdate::~MonitorSoftwareUpdate()
{
    mDownload.reset();
    mPool.waitForDone();
}

QDateTime MonitorSoftwareUpdate::now() const
{
    return mHost.now ? mHost.now() : QDateTime::currentDateTime();
}

QString MonitorSoftwareUpdate::applicationFolder() const
{
    // The user's own folder: the monitor runs as the user and cannot write the machine-wide one.
    return StandardPath::standardize(key("UpdateHandOverFolderPath"));
}

bool MonitorSoftwareUpdate::prepareApplicationFolder() const
{
    const QString folder = applicationFolder();
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return false;
    if (!QDir().mkpath(folder))
        return false;
    // Ours and closed to others: the engine takes a hand-over from here only when the user owns it.
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir() || info.ownerId() != ::geteuid())
        return false;
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString MonitorSoftwareUpdate::dateFile() const
{
    return applicationFolder() + QStringLiteral("/updatedate.xml");
}

QString MonitorSoftwareUpdate::downloadFolder() const
{
    return applicationFolder() + QLatin1Char('/') + UpdateRules::setupStem(mSetupName);
}

QString MonitorSoftwareUpdate::bundleVersion() const
{
    return PropertyList::readDictionary(MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")))
        .value(QStringLiteral("CFBundleVersion"))
        .toString();
}

QDateTime MonitorSoftwareUpdate::getdate() const
{
    return UpdateRules::nextCheck(dateFile(), now());
}

void MonitorSoftwareUpdate::setdate(qint64 seconds)
{
    if (!prepareApplicationFolder() || !UpdateRules::setNextCheck(dateFile(), now().addSecs(seconds)))
        trace(QStringLiteral("Could not write the update date file"));
}

void MonitorSoftwareUpdate::start()
{
    removeUpdateDMGFolder();
    if (!UpdateRules::checksAutomatically(bundleVersion()))
        return;
    AutomaticUpdate();
    mDailyTimer = new QTimer(this);
    connect(mDailyTimer, &QTimer::timeout, this, [this] { AutomaticUpdate(); });
    mDailyTimer->start(86400 * 1000);
}

void MonitorSoftwareUpdate::follow(VurivevAzoveriController *controller)
{
    connect(controller, &VurivevAzoveriController::neighbourRequested, this,
            [this](const QString &what, const QVariant &) {
                if (what == QLatin1String("remoteInstall"))
                    remoteInstall();
                else if (what == QLatin1String("updateprogress"))
                    showUpdateInProgress();
                else if (what == QLatin1String("checkForUpdate"))
                    updateSoftware();
            });
}

bool MonitorSoftwareUpdate::AutomaticUpdate()
{
    if (mIsUpdateRunning || now() < getdate())
        return false;
    const QString account = mHost.account ? mHost.account() : QString();
    const QVariantMap settings =
        PropertyList::readDictionary(StandardPath::standardize(key("AppDefaultSettings"))).value(account).toMap();
    const QVariant automatic = settings.value(QStringLiteral("AutoUpdate"));
    if (automatic.isValid() && !automatic.toBool())
        return false;
    QTimer::singleShot(mHost.automaticDelayMs, this, &MonitorSoftwareUpdate::UpdateAutomatic);
    return true;
}

void MonitorSoftwareUpdate::UpdateAutomatic()
{
    if (mIsUpdateRunning)
        return;
    mOngoingLength = 0;
    if (mUpdateAlert) {
        mUpdateAlert->selectFirstChoice();
        mUpdateAlert->present(key("ApplicationFullName"));
    }
    mIsUpdateRunning = true;
    mIsForceSilentInstall = true;
    checkforupdatewithscript();
}

void MonitorSoftwareUpdate::remoteInstall()
{
    if (mIsUpdateRunning) {
        trace(QStringLiteral("Remote install ignored: an update is already running"));
        return;
    }
    mIsRemoteInstall = true;
    mIsUpdateRunning = true;
    checkforupdatewithscript();
}

void MonitorSoftwareUpdate::showUpdateInProgress()
{
    QFile marker(applicationFolder() + QStringLiteral("/silentInstall.txt"));
    if (!prepareApplicationFolder() || !marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        trace(QStringLiteral("Could not write the silent-install marker"));
    if (mHost.popOver)
        mHost.popOver(key("ApplicationFullName") + QStringLiteral(" is updating"));
}

bool MonitorSoftwareUpdate::versioncomparator(const QString &serverVersion) const
{
    trace(QStringLiteral("versioncomparator bundle version: %1 appversion %2\n").arg(bundleVersion(), serverVersion));
    return isOlderThanVersion(bundleVersion(), serverVersion);
}

bool MonitorSoftwareUpdate::quarvelVersioncomparator(const QString &serverVersion) const
{
    trace(QStringLiteral("quarvelVersioncomparator bundle version: %1 appversion %2\n")
              .arg(bundleVersion(), serverVersion));
    return isOlderThanVersion(bundleVersion(), serverVersion);
}

void MonitorSoftwareUpdate::invokeVersionAndSetupScript(std::function<void()> then)
{
    std::optional<QUrl> url = serviceUrl("AccountServerURL", QStringLiteral("/quarvel/app/getAppVersionAndSetup"));
    if (url) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("appname"), key("checkForLatestVersion"));
        url->setQuery(query);
    }
    QPointer<MonitorSoftwareUpdate> self(this);
    // The proxy gate and the request block: they run off the main thread, the answer comes back.
    mPool.start([self, url, then = std::move(then)] {
        QVariantMap answer;
        if (!DomainResponseHandler::isValidResponse()) {
            trace(QStringLiteral("Proxy Failure: invoke script not called"));
        } else if (url) {
            URLRequest request(*url);
            request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
            URLConnection connection(request);
            if (const auto credentials = ProxyController::wrapperCredentials())
                connection.SetUserName(credentials->userName, credentials->password);
            URLResponse response;
            URLError error;
            const std::optional<QByteArray> reply = connection.sendSynchronousRequest(request, &response, &error);
            if (reply && response.statusCode() == 200)
                answer = QJsonDocument::fromJson(*reply).object().toVariantMap();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, answer, then] {
                if (!self)
                    return;
                if (answer.contains(QStringLiteral("version")))
                    self->mVersion = answer.value(QStringLiteral("version")).toString();
                if (answer.contains(QStringLiteral("setupname")))
                    self->mSetupName = answer.value(QStringLiteral("setupname")).toString();
                then();
            },
            Qt::QueuedConnection);
    });
}

void MonitorSoftwareUpdate::checkforupdatewithscript()
{
    trace(QStringLiteral("Start of checkforupdatewithscript"));
    invokeVersionAndSetupScript([this] {
        updateinterface();
        emit queryFinished();
    });
}

void MonitorSoftwareUpdate::updateinterface()
{
    if ((!mVersion.isEmpty() && quarvelVersioncomparator(mVersion)) || mIsRemoteInstall)
        downloadUpdate();
    else
        clearAttempt();
    setdate(86400);
}

void MonitorSoftwareUpdate::clearAttempt()
{
    mIsUpdateRunning = false;
    mIsRemoteInstall = false;
    mIsForceSilentInstall = false;
}

void MonitorSoftwareUpdate::showUpdateAlert()
{
    if (!mHost.showWindows)
        return;
    if (!mUpdateAlert) {
        mUpdateAlert = std::make_unique<UpdateAlertWindow>();
        connect(mUpdateAlert.get(), &UpdateAlertWindow::updateChosen, this, &MonitorSoftwareUpdate::downloadSoftware);
        connect(mUpdateAlert.get(), &UpdateAlertWindow::postponeChosen, this, &MonitorSoftwareUpdate::postpone);
        connect(mUpdateAlert.get(), &UpdateAlertWindow::closed, this, [this] { mIsUpdateRunning = false; });
    }
    mUpdateAlert->present(key("ApplicationFullName"));
    ZPUtilityWindows::placeOverMainWindow(mUpdateAlert.get());
    mUpdateAlert->show();
    mUpdateAlert->raise();
    mUpdateAlert->activateWindow();
}

void MonitorSoftwareUpdate::downloadUpdate()
{
    if (!UpdateRules::isAcceptableSetupName(mSetupName)) {
        // The name becomes a folder and a file below the application folder: only a plain name may.
        trace(QStringLiteral("Download for update failed Error : %1")
                  .arg(QStringLiteral("the server named an unusable setup file")));
        downloadFailed(QString());
        return;
    }
    const QString folder = downloadFolder();
    if (!prepareApplicationFolder() || !QDir().mkpath(folder)) {
        trace(QStringLiteral("Download for update failed Error : %1").arg(QStringLiteral("no download folder")));
        downloadFailed(QString());
        return;
    }
    const QString target = folder + QLatin1Char('/') + mSetupName;
    trace(QStringLiteral("Download path %1").arg(target));
    if (attended() && mHost.showWindows) {
        if (!mProgress) {
            mProgress = std::make_unique<UpdateProgressWindow>();
            connect(mProgress.get(), &UpdateProgressWindow::cancelChosen, this, &MonitorSoftwareUpdate::canceldownload);
        }
        mProgress->begin();
        mProgress->show();
        mProgress->raise();
    }
    startFetch(mSetupName, target, false);
}

void MonitorSoftwareUpdate::startFetch(const QString &name, const QString &target, bool signature)
{
    const std::optional<QUrl> url = serviceUrl("DownloadServerURL", QStringLiteral("/downloads/") + name);
    auto download = std::make_unique<Download>();
    download->signature = signature;
    download->file = std::make_unique<QSaveFile>(target);
    if (!url || !download->file->open(QIODevice::WriteOnly)) {
        // The failure tells an attended user once.
        downloadFailed(url ? QStringLiteral("cannot write %1").arg(target)
                           : QStringLiteral("the download server is not an HTTPS address"));
        return;
    }
    download->file->setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    URLExchange::Hooks hooks;
    Download *raw = download.get();
    hooks.response = [this, raw](const URLResponse &response) {
        raw->status = response.statusCode();
        if (raw->signature || !attended())
            return;
        bool known = false;
        const qint64 expected = response.valueForHTTPHeaderField("Content-Length").toLongLong(&known);
        mTotalContentLength = known ? qMax<qint64>(0, expected) : 0;
        if (mProgress)
            mProgress->setExpected(mTotalContentLength);
    };
    hooks.data = [this, raw](const QByteArray &bytes) {
        if (raw->file->write(bytes) != bytes.size())
            raw->file->cancelWriting();
        if (raw->signature || !attended())
            return;
        mOngoingLength += bytes.size();
        if (mProgress)
            mProgress->setReceived(mOngoingLength,
                                   UpdateRules::byteLabel(mOngoingLength, mTotalContentLength).value_or(QString()));
    };
    hooks.finished = [this, raw] {
        QPointer<MonitorSoftwareUpdate> self(this);
        const bool signature = raw->signature;
        // Leaves the exchange's own call before it is released.
        QMetaObject::invokeMethod(
            this, [self, signature] { if (self) self->fetchFinished(signature); }, Qt::QueuedConnection);
    };
    hooks.failed = [this](const URLError &error) {
        const QString why = error.localizedDescription();
        QPointer<MonitorSoftwareUpdate> self(this);
        QMetaObject::invokeMethod(
            this, [self, why] { if (self) self->downloadFailed(why); }, Qt::QueuedConnection);
    };
    hooks.proxyChallenge = [](int previousFailures) -> std::optional<std::pair<QString, QString>> {
        const auto credentials = ProxyController::wrapperCredentials();
        if (!credentials || previousFailures >= 3)
            return std::nullopt;
        return std::make_pair(credentials->userName, credentials->password);
    };
    URLRequest request(*url);
    request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
    download->exchange = std::make_unique<URLExchange>(request, hooks);
    mDownload = std::move(download);
    mDownload->exchange->start();
}

void MonitorSoftwareUpdate::fetchFinished(bool signature)
{
    if (!mDownload)
        return;
    std::unique_ptr<Download> done = std::move(mDownload);
    // Any status other than 200 is a failed download, whatever body came with it.
    if (done->status != 200) {
        done->file->cancelWriting();
        downloadFailed(QStringLiteral("the server answered status %1").arg(done->status));
        return;
    }
    if (!done->file->commit()) {
        downloadFailed(QStringLiteral("the download could not be stored"));
        return;
    }
    if (!signature) {
        startFetch(mSetupName + QStringLiteral(".sig"), downloadFolder() + QLatin1Char('/') + mSetupName +
                                                            QStringLiteral(".sig"),
                   true);
        return;
    }
    downloadDidFinish();
}

void MonitorSoftwareUpdate::downloadFailed(const QString &why)
{
    mDownload.reset();
    if (!why.isEmpty())
        trace(QStringLiteral("Download for update failed Error : %1").arg(why));
    removeAttemptFiles();
    const bool wasAttended = attended();
    mIsUpdateRunning = false;
    if (wasAttended) {
        if (mProgress)
            mProgress->close();
        if (mHost.alerts)
            mHost.alerts->displayWindowWithAlertMsg(kUnableToDownload);
    }
    mIsRemoteInstall = false;
    mIsForceSilentInstall = false;
    emit attemptFinished(false);
}

void MonitorSoftwareUpdate::removeAttemptFiles()
{
    if (!UpdateRules::isAcceptableSetupName(mSetupName))
        return;
    // Only what this attempt wrote goes; the folder only when nothing else is in it.
    QFile::remove(downloadFolder() + QLatin1Char('/') + mSetupName);
    QFile::remove(downloadFolder() + QLatin1Char('/') + mSetupName + QStringLiteral(".sig"));
    QDir().rmdir(downloadFolder());
}

void MonitorSoftwareUpdate::downloadDidFinish()
{
    const QString setup = downloadFolder() + QLatin1Char('/') + mSetupName;
    QString why;
    const SignedFileVerifier verifier(key("UpdatePublicKeyPath"), mHost.publicKeyOwner);
    if (!verifier.isVerified(setup, setup + QStringLiteral(".sig"), &why)) {
        downloadFailed(QStringLiteral("the setup's signature does not verify: %1").arg(why));
        return;
    }
    trace(QStringLiteral("Download for update completed"));
    mIsUpdateRunning = false;
    if (mProgress)
        mProgress->close();
    const QString install = mIsForceSilentInstall ? QStringLiteral("SilentInstall") : QStringLiteral("Default");
    const bool written = PropertyList::write(applicationFolder() + QStringLiteral("/checkfile.plist"),
                                             QVariantMap{{QStringLiteral("InstallType"), install},
                                                         {QStringLiteral("SetupName"), mSetupName}});
    if (!written)
        trace(QStringLiteral("Could not write the update hand-over file"));
    if (written && !mIsForceSilentInstall)
        launchQuarvel();
    mIsRemoteInstall = false;
    mIsForceSilentInstall = false;
    emit attemptFinished(written);
}

void MonitorSoftwareUpdate::launchQuarvel()
{
    // The launcher is the installed one, run in place: a copy in a folder others may write is not
    // something to start.
    const QString launcher = StandardPath::standardize(key("UpdateLauncherPath"));
    if (!mHost.startDetached || !mHost.startDetached(launcher, {applicationFolder(), key("ApplicationFullName")}))
        trace(QStringLiteral("Could not start the update launcher %1").arg(launcher));
}

void MonitorSoftwareUpdate::postpone()
{
    mIsUpdateRunning = false;
    setdate(UpdateRules::postponeSeconds(mUpdateAlert ? mUpdateAlert->remindChoice() : QString()));
    if (mUpdateAlert)
        mUpdateAlert->hide();
}

void MonitorSoftwareUpdate::downloadSoftware()
{
    if (mUpdateAlert)
        mUpdateAlert->hide();
    // One download at a time; while it runs, automatic and remote attempts are refused.
    if (mDownload)
        return;
    mIsUpdateRunning = true;
    downloadUpdate();
}

void MonitorSoftwareUpdate::canceldownload()
{
    if (mDownload && mDownload->exchange)
        mDownload->exchange->cancel();
    const bool wasRunning = mDownload != nullptr;
    mDownload.reset();
    // A setup fetched before the cancel, without its signature, is of no use to anyone.
    if (wasRunning)
        removeAttemptFiles();
    mIsUpdateRunning = false;
    mIsRemoteInstall = false;
    mIsForceSilentInstall = false;
    if (mProgress)
        mProgress->close();
    if (wasRunning)
        emit attemptFinished(false);
}

void MonitorSoftwareUpdate::updateSoftware()
{
    invokeVersionAndSetupScript([this] {
        const QString fullName = key("ApplicationFullName");
        if (!mVersion.isEmpty() && versioncomparator(mVersion)) {
            const QString question =
                tr("Do you want to download the latest version %1 of %2?").arg(mVersion, fullName);
            if (mHost.alerts && mHost.alerts->ask(fullName, question, tr("Yes"), tr("No"), MonitorAlerts::Harmless::Alternate) == 1 &&
                UpdateRules::isAcceptableSetupName(mSetupName) && mHost.opener) {
                if (const auto page = serviceUrl("DownloadServerURL", QStringLiteral("/downloads/") + mSetupName))
                    mHost.opener->openUrl(*page);
            }
        } else if (mHost.alerts) {
            mHost.alerts->displayWindowWithAlertMsg(
                tr("The latest version of %1 is already installed on your computer.").arg(fullName));
        }
        emit queryFinished();
    });
}

void MonitorSoftwareUpdate::removeUpdateDMGFolder()
{
    const QString root = applicationFolder();
    if (QFile::exists(root + QStringLiteral("/checkfile.plist")))
        return;
    const QString folder = downloadFolder();
    if (QDir(folder).canonicalPath() == QDir(root).canonicalPath() || !QFileInfo(folder).isDir() ||
        QFileInfo(folder).isSymLink())
        return;
    if (UpdateRules::isAcceptableSetupName(mSetupName)) {
        QFile::remove(folder + QLatin1Char('/') + mSetupName);
        QFile::remove(folder + QLatin1Char('/') + mSetupName + QStringLiteral(".sig"));
    }
    QDir().rmdir(folder);
}
