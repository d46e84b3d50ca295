#include "app/signin/QVSignInServices.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/URLConnection.h"
#include "common/network/URLError.h"
#include "common/network/URLRequest.h"
#include "common/network/URLResponse.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/script/ScriptController.h"
#include "app/signin/QVAccountData.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVSignInContext.h"
#include "app/signin/QVSignInHost.h"

#include <QCoreApplication>
#include <QUrl>

namespace {

void engineTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, true);
}

} // namespace

QVSignInServices::QVSignInServices(QVSignInContext *context, QVAccountData *data)
    : mContext(context), mData(data), mClock([] { return QDateTime::currentDateTime(); })
{
}

void QVSignInServices::writeDeduplicationFlowValueIfItIsEnabledInLogin(const QVariantMap &details)
{
    const QString account = mContext->accountName();
    bool value = PlistValue::boolValue(details.value(QStringLiteral("dedup_enabled")));
    const auto overrideText =
        QVAccountFiles::readText(QVAccountFiles::setting(QStringLiteral("DedupFlowOverridePath"), account));
    if (overrideText && !overrideText->isEmpty()) {
        engineTrace(
            QStringLiteral("--- NEW-DEDUP-FLOW: Override login dedupflow from a text file value: %1 ---")
                .arg(*overrideText));
        value = *overrideText == QLatin1String("1");
    }
    const QString settingsPath =
        QVAccountFiles::setting(QStringLiteral("DeduplicationSettingFilePath"), account);
    const bool exists = QVAccountFiles::exists(settingsPath);
    const QVariantMap settings = QVAccountFiles::readDictionary(settingsPath);
    if (PlistValue::boolValue(settings.value(QStringLiteral("OptimizeCpu"))))
        value = false;
    if (!mContext->isNewlyBucketCreated &&
        ((exists && PlistValue::boolValue(settings.value(QStringLiteral("deduplicationEnabled"))) == value) ||
         (!exists && !value)))
        return;
    const bool optimize = ZPUtility::optimizeCpuDefaultValue();
    if (optimize)
        value = false;
    // Owner-only like the other account files; the engine reads it as root.
    QVAccountFiles::writeDictionary(settingsPath, {{QStringLiteral("OptimizeCpu"), optimize},
                                                   {QStringLiteral("deduplicationEnabled"), value}});
    sendDedupMessageToDaemonNew(value);
}

void QVSignInServices::sendDedupMessageToDaemonNew(bool value)
{
    QString infoPath = QVAccountFiles::catalogue(QVAccountFiles::DeviceInfoPath);
    QVariantMap info = QVAccountFiles::readDictionary(infoPath);
    if (info.isEmpty()) {
        infoPath = QVAccountFiles::catalogue(QVAccountFiles::RootDeviceInfoPath);
        info = QVAccountFiles::readDictionary(infoPath);
    }
    if (info.isEmpty() && !QVAccountFiles::exists(infoPath))
        return;
    QVariantMap data{{QStringLiteral("Profile"), mContext->consoleUser()},
                     {QStringLiteral("UserName"), mContext->accountName()},
                     {QStringLiteral("Deduplication"), value}};
    if (mContext->isNewlyBucketCreated) {
        data.insert(QStringLiteral("isNewlyBucketCreated"), true);
        engineTrace(QStringLiteral("--- NEW-DEDUP-FLOW: Sending NewlyBucketCreated message to Daemon"));
    }
    engineTrace(QStringLiteral("--- Sending New-Deduplication message from Quarvel to Daemon ----"));
    data.insert(QStringLiteral("DeviceId"), PlistValue::stringValue(info.value(QStringLiteral("device_id"))));
    mContext->isNewlyBucketCreated = false;
    mContext->send(QStringLiteral("DeduplicationState"), data);
}

bool QVSignInServices::shouldUpdateMachineDetails()
{
    const QString path = QVAccountFiles::setting(QStringLiteral("InstalledTimeFilePath"));
    QVariantMap installed = QVAccountFiles::readDictionary(path);
    const QDateTime time = installed.value(QStringLiteral("AppInstalledTime")).toDateTime();
    // Stored times come back in UTC: days are counted on the user's calendar.
    if (!time.isValid() || time.toLocalTime().date().daysTo(now().toLocalTime().date()) < 30)
        return false;
    installed.insert(QStringLiteral("AppInstalledTime"), now());
    QVAccountFiles::writeDictionary(path, installed);
    return true;
}

QString QVSignInServices::machineDetailsBody() const
{
    User *user = User::sharedUser();
    const auto value = [](const QString &text) { return ScriptController::formValue(text); };
    // The values are escaped: a password holding "&" or "=" would otherwise cut the form apart.
    return QStringLiteral(
               "username=%1&password=%2&device_name=%3&device_id=%4&enabled=%5&os=Mac OS %6&version=%7")
        .arg(value(user->UserName()), value(user->Password()), value(mData->mpcName()),
             value(ZPUtility::machineID()), QStringLiteral("1"),
             value(ZPUtility::MacOSVersionWithAllDigits()),
             value(PlistValue::stringValue(
                 PropertyList::readDictionary(
                     MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")))
                     .value(QStringLiteral("CFBundleVersion")))));
}

void QVSignInServices::updateUserMachineDetails()
{
    QVAccountFiles::trace(QStringLiteral("updating User Machine Details"));
    if (!DomainResponseHandler::isValidResponse()) {
        QVAccountFiles::trace(QStringLiteral("Proxy Failure: updating User Machine Details"));
        return;
    }
    QUrl url(ZPLocalizedString(QStringLiteral("AccountServerURL")));
    url.setPath(QStringLiteral("/cgi-bin/update_user_device_info.cgi"));
    URLRequest request(url, 60);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(machineDetailsBody().toUtf8());
    URLConnection connection(request);
    const QVariantMap proxy =
        QVAccountFiles::readDictionary(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting));
    const qlonglong enabled = PlistValue::intValue(proxy.value(QStringLiteral("ProxyEnable")));
    if ((enabled == 1 || enabled == 2) &&
        PlistValue::intValue(proxy.value(QStringLiteral("ProxyAuthEnable"))) == 1 &&
        proxy.contains(QStringLiteral("ProxyPassword")))
        connection.SetUserName(
            PlistValue::stringValue(proxy.value(QStringLiteral("ProxyUserName"))),
            decryptedString(PlistValue::stringValue(proxy.value(QStringLiteral("ProxyPassword")))));
    URLResponse response;
    URLError error;
    connection.sendSynchronousRequest(request, &response, &error);
}

void QVSignInServices::enableSSLForRsync()
{
    const QString path = QVAccountFiles::catalogue(QVAccountFiles::DeamonPreferencePath);
    QVariantMap preferences = QVAccountFiles::readDictionary(path);
    preferences.insert(QStringLiteral("SKeyL"), true);
    QVAccountFiles::writeDictionary(path, preferences);
}

bool QVSignInServices::shouldEnableSSL() const
{
    const QVariantMap preferences =
        QVAccountFiles::readDictionary(QVAccountFiles::catalogue(QVAccountFiles::DeamonPreferencePath));
    return !preferences.contains(QStringLiteral("SKeyL")) ||
           PlistValue::boolValue(preferences.value(QStringLiteral("SKeyL")));
}

void QVSignInServices::CheckLocalizedLanguageForRSyncAccount(const QString &firstLanguage)
{
    if (firstLanguage.isEmpty() || firstLanguage == QLatin1String("en"))
        return;
    const int answer = mContext->host->alert(
        QStringLiteral("Relaunching the application as localization is not supported for this account."),
        ZPLocalizedString(QStringLiteral("ApplicationFullName")), {QStringLiteral("OK")});
    if (answer == 1)
        mContext->host->changeLanguageTo(QStringLiteral("English"));
}

void QVSignInServices::writeEnumerationVerifySelectionSettingsPlist()
{
    const QString path = QVAccountFiles::catalogue(QVAccountFiles::EnumerationVerifySelectionSettings);
    const QString account = mContext->accountName();
    if (QVAccountFiles::readDictionary(path).contains(account))
        return;
    const QDateTime time = QDateTime::fromSecsSinceEpoch(now().toSecsSinceEpoch());
    QVAccountFiles::writeDictionary(
        path, {{account, QVariantMap{{QStringLiteral("VerifySelection"), QStringLiteral("1")},
                                     {QStringLiteral("EnumerationFrequency"), QStringLiteral("Days")},
                                     {QStringLiteral("EnumerationTime"), time},
                                     {QStringLiteral("LastEnumeratedTime"), time}}}});
}
