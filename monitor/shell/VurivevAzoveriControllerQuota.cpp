#include "monitor/shell/VurivevAzoveriController.h"

#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/network/ProxyController.h"
#include "common/network/URLConnection.h"
#include "common/platform/BuiltInSecrets.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/script/ZephaneEventsXMLParser.h"
#include "monitor/shell/MonitorQuotaRun.h"
#include "monitor/shell/MonitorSchedulerWindow.h"
#include "monitor/status/MonitorStatusItem.h"
#include "common/utility/QuotaHandlerData.h"
#include "common/utility/ZPSYNCParser.h"
#include "common/utility/urlEncode.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <cmath>

// The periodic check with its quota indicator, the plan flags and the account's quota through the
// transfer engine.

namespace {
QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

QString accountPath(const char *name, const QString &account)
{
    return StandardPath::standardize(StringFormat::format(key(name), {account}));
}

constexpr double kMebibyte = 1024.0 * 1024.0;
constexpr int kEncodeWaitMs = 60 * 1000;
} // namespace

void VurivevAzoveriController::getPlanForUser(const QString &account)
{
    mIsBusinessUser = mIsPersonalUser = mIsUnlimitedUser = false;
    const QString plan = readText(accountPath("AccountPlanFilePath", account)).trimmed();
    const QString type = readText(accountPath("AccountTypeFilePath", account)).trimmed();
    if (plan == QLatin1String("Business") || type == QLatin1String("true") || plan == QLatin1String("PAID"))
        mIsBusinessUser = true;
    else if (plan == QLatin1String("Personal"))
        mIsPersonalUser = true;
    const QString info = accountPath("UserInfoPath", account);
    if (QFileInfo::exists(info) &&
        PropertyList::readDictionary(info).value(QStringLiteral("plan_type")).toString() ==
            QLatin1String("Unlimited"))
        mIsUnlimitedUser = true;
}

QVariantMap VurivevAzoveriController::getQuotaDetailsForUser(const QString &account) const
{
    const QVariant stored = PropertyList::read(accountPath("UserDetailsPath", account));
    if (stored.typeId() != QMetaType::QVariantMap)
        return {{QStringLiteral("TOTALQUOTASIZE"), 0.0}, {QStringLiteral("USEDQUOTASIZE"), 0.0}};
    QVariantMap details = stored.toMap();
    const double used = scrambledNumber(details.value(QStringLiteral("USEDQUOTASIZE")));
    details.insert(QStringLiteral("TOTALQUOTASIZE"),
                   scrambledNumber(details.value(QStringLiteral("TOTALQUOTASIZE"))));
    details.insert(QStringLiteral("USEDQUOTASIZE"), used > 0 ? used : 0.0);
    return details;
}

bool VurivevAzoveriController::isBlinking() const
{
    return mBlinkingTimer && mBlinkingTimer->isActive();
}

void VurivevAzoveriController::blinkStatusImageOnQuotaExceed()
{
    applyIconState(3);
}

void VurivevAzoveriController::checkForAdoptCase(const QString &account)
{
    itemWithTag(TagScheduler)->setEnabled(!mAdoptedAccounts.contains(account));
}

void VurivevAzoveriController::machineAdoptStatus(const QVariantMap &data)
{
    const QString account = data.value(QStringLiteral("UserName")).toString();
    if (account.isEmpty())
        return;
    mAdoptedAccounts.removeAll(account);
    if (data.value(QStringLiteral("IsMachineAdopted")).toBool())
        mAdoptedAccounts.append(account);
    if (account == quarvelUsername())
        checkForAdoptCase(account);
}

void VurivevAzoveriController::displayScheduleDetails()
{
    const QString account = quarvelUsername();
    if (account.isEmpty())
        return;
    const QString path = StandardPath::standardize(
        StringFormat::format(pathForApplicationFile(MonitorFile::BackupFailCountFilePath), {account}));
    if (!QFileInfo::exists(path))
        return;
    QVariantMap counts = PropertyList::readDictionary(path);
    if (!counts.value(QStringLiteral("ViewScheduleDetails")).toBool())
        return;
    manageSchedules();
    counts.insert(QStringLiteral("ViewScheduleDetails"), false);
    PropertyList::write(path, counts);
}

void VurivevAzoveriController::checkForTotalQuota()
{
    enableDisableManageSubMenus();
    const QString account = getLastLoggedInUser();
    if (!account.isEmpty() && QFileInfo::exists(accountPath("UserDetailsPath", account))) {
        const QVariantMap quota = getQuotaDetailsForUser(account);
        const qint64 remaining = std::llround(quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble() -
                                              quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble());
        // A total of 0 is an account whose figures were never stored: no warning for it.
        const bool noFigures = quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble() <= 0;
        const bool scheduled = mOptions.scheduler->isScheduleBackupInProgress();
        bool warned = false;
        if (noFigures || remaining - 10 > 0) {
            mBlinkingTimer->stop();
            mIsQuotaExceeded = false;
            const QString pause = isMonochrome()
                                      ? monochromeName(QStringLiteral("BlackAndWhitePauseMenuIcon"))
                                      : key("PauseMenuIcon");
            if (mOptions.statusItem->image() != pause)
                applyIconState(0);
            if (scheduled)
                setStatusMenuToolTipWithMessage(tr("Scheduled Backup is in progress."), QString());
        } else if (!mIsBusinessUser && !mIsPersonalUser) {
            if (mIsMonitorClickedAfterQuotaExceed) {
                mIsQuotaExceeded = true;
                applyIconState(3);
            } else if (!mBlinkingTimer->isActive()) {
                mBlinkingTimer->start();
            }
            setStatusMenuToolTipWithMessage(
                StringFormat::format(
                    tr("You have exceeded the allocated quota limit. For further backups you "
                       "have to upgrade your account. Click the 'Upgrade Storage' menu item "
                       "to upgrade your %@ account."),
                    {key("ApplicationFullName")}),
                QString());
            // The warning stays the tooltip: the scheduler's line would hide it at once.
            warned = true;
        }
        if (!scheduled && !warned) {
            QString tip;
            if (schedulerStatus() == QLatin1String("0")) {
                tip = tr("You have disabled all your scheduled job(s)");
            } else {
                const QVariantMap next = mOptions.scheduler->getNextScheduleForUser(account);
                tip = next.isEmpty()
                          ? tr("You have no scheduled jobs")
                          : StringFormat::format(tr("Your next scheduled job will start on %@"),
                                                 {next.value(QStringLiteral("scheduleTimeString"))});
            }
            setStatusMenuToolTipWithMessage(tip, QString());
        }
    }
    displayScheduleDetails();
    refreshWebManagement();
    triggerCutOffBackup(QDateTime::currentDateTime());
    checkAndUpdateCDPState();
}

QString VurivevAzoveriController::executeEncodeCmd(const QString &text)
{
    const QString commandFile = StandardPath::standardize(key("TempFilePath"));
    const QString outputFile = StandardPath::standardize(key("TempOutputFilePath"));
    QFile::remove(outputFile);
    // The engine's own encoding of the clear text, through a command file (owner-only).
    const QString command = QStringLiteral("--string-encode=%1\n--out-file=%2")
                                .arg(BuiltInSecrets::transferEngineStringPrefix() +
                                         urlEncode::encodePerRequirementForCLUEncoding(text),
                                     outputFile);
    if (!writeText(commandFile, command))
        return {};
    QProcess engine;
    engine.setProgram(mOptions.quotaEnginePath.isEmpty() ? key("ExecuterPathVorn")
                                                         : mOptions.quotaEnginePath);
    engine.setArguments({QStringLiteral("--utf8-cmd=%1").arg(commandFile)});
    engine.start();
    if (!engine.waitForStarted() || !engine.waitForFinished(kEncodeWaitMs)) {
        trace(QStringLiteral("String encoding through the transfer engine failed to run"));
        engine.kill();
        engine.waitForFinished();
    }
    const QString answer = readText(outputFile).trimmed();
    QFile::remove(outputFile);
    QFile::remove(commandFile);
    return answer;
}

bool VurivevAzoveriController::calculateQuotaForNormalUserWithUserName(const QString &account)
{
    if (mIsQuotaCalculationRunning)
        return false;
    mIsQuotaCalculationRunning = true;
    mQuotaRun.reset();
    const QString loginPath = accountPath("LoginDetailsFilePath", account);
    const QVariant stored = QFileInfo::exists(loginPath) ? PropertyList::read(loginPath) : QVariant();
    if (stored.typeId() != QMetaType::QVariantMap) {
        mIsQuotaCalculationRunning = false;
        return false;
    }
    const QVariantMap details = stored.toMap();
    if (!details.value(QStringLiteral("isVorn")).toBool()) {
        mIsQuotaCalculationRunning = false;
        emit neighbourRequested(QStringLiteral("VornQuotaCalculationDidFailWithError"), QString());
        return true;
    }
    const ProxyController proxy =
        ProxyController::initWithProxyDetailsFilePath(StandardPath::standardize(key("ProxySetting")));
    const QString privateKey =
        details.contains(QStringLiteral("encpvtkey"))
            ? decryptedString(details.value(QStringLiteral("encpvtkey")).toString())
            : ZPUtility::privateKeyEncodedStringForUser(details.value(QStringLiteral("Username")).toString());
    const QString password =
        details.contains(QStringLiteral("EPassword"))
            ? decryptedString(details.value(QStringLiteral("EPassword")).toString())
            : executeEncodeCmd(decryptedString(details.value(QStringLiteral("Password")).toString()));
    // The console user's last sign-in names the storage port; the monitor runs as that user.
    const QString signedPort = getActiveUserDetails().value(QStringLiteral("vornsrvrport")).toString();
    const QString storagePort = signedPort.isEmpty() ? QStringLiteral("443") : signedPort;
    auto run = std::make_unique<MonitorQuotaRun>();
    // The secrets reach the engine as owner-only files, never on its command line.
    run->secrets =
        std::make_unique<QuarvelEngineSecretFiles>(StandardPath::standardize(key("EngineSecretFolderPath")));
    const QString passwordArgument = run->secrets->passwordFileArgument(password);
    const QString keyArgument = run->secrets->privateKeyArgument(privateKey);
    QString proxyArgument = proxy.proxyArgument();
    if (proxyArgument != QLatin1String("--proxy="))
        proxyArgument = run->secrets->argumentsFileArgument({proxyArgument});
    if (!run->secrets->isValid() || passwordArgument.isNull() || keyArgument.isNull() ||
        proxyArgument.isNull()) {
        trace(QStringLiteral("Quota of %1 not asked: the engine's secret files could not be written")
                  .arg(account));
        mIsQuotaCalculationRunning = false;
        emit neighbourRequested(QStringLiteral("VornQuotaCalculationDidFailWithError"), QString());
        return true;
    }
    run->runner.setCommandString(mOptions.quotaEnginePath.isEmpty() ? key("ExecuterPathVorn")
                                                                    : mOptions.quotaEnginePath);
    run->runner.setCommandArguments(
        {QStringLiteral("--get-quota"), QStringLiteral("--timeout=30"), passwordArgument, keyArgument,
         QStringLiteral("--xml-output"), QStringLiteral("--encode"), proxyArgument,
         QStringLiteral("--port=%1").arg(storagePort),
         QStringLiteral("%1@%2::home/")
             .arg(account.toLower(), details.value(QStringLiteral("serverName")).toString())});
    // A name-resolution failure is run again on the server's address: the account's sign-in
    // details name both, else the signed-in account does.
    const QString serverAddress = details.contains(QStringLiteral("serverIP"))
                                      ? details.value(QStringLiteral("serverIP")).toString()
                                      : User::sharedUser()->serverIP();
    run->runner.setVornServerIP(details.value(QStringLiteral("serverName")).toString());
    run->runner.setServerIP(serverAddress);
    run->runner.setDelegate(run.get());
    run->finished = [this](QVCommandExcecuter &runner) {
        // Out of the runner's own call: the run is released afterwards.
        const QByteArray out = runner.outStr().toUtf8();
        const QByteArray err = runner.errorStr().toUtf8();
        QMetaObject::invokeMethod(
            this, [this, out, err] { quotaRunFinished(out, err); }, Qt::QueuedConnection);
    };
    mQuotaRun = std::move(run);
    mQuotaRun->runner.performAsynchronousExecutionFor(0, QString());
    return true;
}

void VurivevAzoveriController::quotaRunFinished(const QByteArray &outBytes, const QByteArray &errBytes)
{
    mIsQuotaCalculationRunning = false;
    if (mQuotaRun && mQuotaRun->secrets)
        mQuotaRun->secrets->remove();
    const QString out = QString::fromUtf8(outBytes);
    const QString err = QString::fromUtf8(errBytes);
    const QString exceeded =
        tr("You have utilized the allocated storage space. For further backups, upgrade your account.");
    if (out.contains(QLatin1String("ERROR")) || out.contains(QLatin1String("error")) ||
        err.contains(QLatin1String("ERROR")) || err.contains(QLatin1String("error"))) {
        const QVariantMap stored = getQuotaDetailsForUser(getLastLoggedInUser());
        const double total = stored.value(QStringLiteral("TOTALQUOTASIZE")).toDouble() * kMebibyte;
        const double used = stored.value(QStringLiteral("USEDQUOTASIZE")).toDouble() * kMebibyte;
        const long percentage = total > 0 ? std::lround(used * 100 / total) : 0;
        if (percentage >= 100 && !mIsBusinessUser && !mIsPersonalUser) {
            applyIconState(3);
            if (mIsQuotaCaculationInitiatedFromLogin) {
                mIsQuotaCaculationInitiatedFromLogin = false;
                showPopOverMessegeWithContent(exceeded);
            }
        }
        emit neighbourRequested(QStringLiteral("VornQuotaCalculationDidFinishSuccessfully"),
                                QVariantMap{{QStringLiteral("totalquota"), QString::asprintf("%f", total)},
                                            {QStringLiteral("usedquota"), QString::asprintf("%f", used)}});
        return;
    }
    if (out.isEmpty()) {
        mIsQuotaCaculationInitiatedFromLogin = false;
        emit neighbourRequested(QStringLiteral("VornQuotaCalculationDidFailWithError"), QString());
        return;
    }
    // An element the engine broke over two lines is put together before parsing.
    const QStringList raw = out.split(QLatin1Char('\n'));
    QStringList lines;
    for (int i = 0; i < raw.size(); ++i) {
        QString line = raw.at(i);
        if (line.startsWith(QLatin1Char('<')) && !line.endsWith(QLatin1Char('>')) && i + 1 < raw.size())
            line = QStringLiteral("%1 %2").arg(line, raw.at(++i));
        lines << line;
    }
    QString total, used, files;
    QuotaHandlerData record;
    for (const QString &line : std::as_const(lines)) {
        if (ZPSYNCParser::ParseLineStr(line, &record, 5) != 0)
            continue;
        if (!record.totalQuota().isEmpty())
            total = record.totalQuota();
        if (!record.usedQuota().isEmpty())
            used = record.usedQuota();
        if (!record.totalFilesCount().isEmpty())
            files = record.totalFilesCount();
    }
    if (mIsQuotaCaculationInitiatedFromLogin) {
        mIsQuotaCaculationInitiatedFromLogin = false;
        const double t = total.toDouble();
        if (t > 0 && std::lround(used.toDouble() * 100 / t) >= 100 && !mIsBusinessUser && !mIsPersonalUser)
            showPopOverMessegeWithContent(exceeded);
    }
    emit neighbourRequested(QStringLiteral("VornQuotaCalculationDidFinishSuccessfully"),
                            QVariantMap{{QStringLiteral("totalquota"), total},
                                        {QStringLiteral("usedquota"), used},
                                        {QStringLiteral("filecount"), files}});
}

bool VurivevAzoveriController::calculateQuotaForPrivateCloudForUserName(const QString &account)
{
    if (mIsQuotaCalculationRunning)
        return false;
    mIsQuotaCalculationRunning = true;
    const QString loginPath = accountPath("LoginDetailsFilePath", account);
    const QVariant stored = QFileInfo::exists(loginPath) ? PropertyList::read(loginPath) : QVariant();
    if (stored.typeId() != QMetaType::QVariantMap) {
        mIsQuotaCalculationRunning = false;
        return false;
    }
    const QVariantMap details = stored.toMap();
    // The web server's address as the login details keep it under its name, else the name.
    const QString serverName = details.value(QStringLiteral("webServerName")).toString();
    const QString server = details.value(serverName, serverName).toString();
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(server);
    bool portOk = false;
    const int port = details.value(QStringLiteral("vornwebsrvrport")).toString().toInt(&portOk);
    if (portOk)
        url.setPort(port);
    url.setPath(QStringLiteral("/vorn/getAccountQuota"));
    if (server.isEmpty() || !url.isValid()) {
        mIsQuotaCalculationRunning = false;
        emit neighbourRequested(QStringLiteral("VornQuotaCalculationDidFailWithError"),
                                QStringLiteral("EmailValidationFailure"));
        return true;
    }
    const QString body = QStringLiteral("uid=") +
                         stringByAddingRFC3875PercentEscapesUsingEncodingForKey(
                             details.value(QStringLiteral("QuarvelUsername")).toString().toLower()) +
                         QStringLiteral("&pwd=") +
                         stringByAddingRFC3875PercentEscapesUsingEncodingForKey(
                             decryptedString(details.value(QStringLiteral("Password")).toString()));
    URLRequest request(url);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(body.toUtf8());
    // A newer request drops the answer of an older one.
    const quint64 generation = ++mQuotaRequestGeneration;
    QPointer<VurivevAzoveriController> self(this);
    URLConnection::sendAsynchronousRequest(request, [self, generation](const std::optional<QByteArray> &data,
                                                                       const URLResponse &response,
                                                                       const URLError &) {
        const QByteArray reply = data && response.statusCode() == 200 ? *data : QByteArray();
        const bool failed = !data || response.statusCode() != 200;
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, reply, failed] {
                if (self && generation == self->mQuotaRequestGeneration)
                    self->privateCloudQuotaAnswered(reply, failed);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void VurivevAzoveriController::privateCloudQuotaAnswered(const QByteArray &reply, bool failed)
{
    mIsQuotaCalculationRunning = false;
    if (!failed) {
        struct Figures : ZephaneEventsXMLParserDelegate {
            QVariantMap top;
            QVariantList items;
            void parsedData(const QVariantMap &data) override { top = data; }
            void parsedListingOutput(const QVariantList &list) override { items = list; }
        } figures;
        ZephaneEventsXMLParser parser;
        parser.setDelegate(&figures);
        parser.parseXMLFile(reply);
        // The first item's figures; a reply that carries them on its top element counts the same.
        QVariantMap first = figures.items.isEmpty() ? QVariantMap() : figures.items.first().toMap();
        if (!first.contains(QStringLiteral("totalquota")) &&
            figures.top.contains(QStringLiteral("totalquota")))
            first = figures.top;
        if (first.contains(QStringLiteral("totalquota"))) {
            emit neighbourRequested(
                QStringLiteral("VornQuotaCalculationDidFinishSuccessfully"),
                QVariantMap{{QStringLiteral("totalquota"), first.value(QStringLiteral("totalquota"))},
                            {QStringLiteral("usedquota"), first.value(QStringLiteral("usedquota"))}});
            return;
        }
    }
    emit neighbourRequested(QStringLiteral("VornQuotaCalculationDidFailWithError"),
                            QStringLiteral("EmailValidationFailure"));
}

bool VurivevAzoveriController::fetchQuota(const QString &account)
{
    // Private-cloud accounts keep their storage server's port in their login details.
    const QVariantMap details = PropertyList::readDictionary(accountPath("LoginDetailsFilePath", account));
    if (details.contains(QStringLiteral("vornsrvrport")))
        return calculateQuotaForPrivateCloudForUserName(account);
    return calculateQuotaForNormalUserWithUserName(account);
}
