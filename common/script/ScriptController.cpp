#include "common/script/ScriptController.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/URLLoader.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr double kFormTimeout = 120;
constexpr double kUploadTimeout = 900;
const QString kBoundary = QStringLiteral("AaB03x");

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, false);
}

// "k1=v1&k2=v2" with every value escaped.
QString form(const QList<QPair<QString, QString>> &pairs)
{
    QStringList parts;
    for (const auto &pair : pairs)
        parts << pair.first + QLatin1Char('=') + ScriptController::formValue(pair.second);
    return parts.join(QLatin1Char('&'));
}

QList<QPair<QString, QString>> keyFields(const QString &userKey, const QString &user,
                                         const QString &passwordKey, const QString &password,
                                         const QString &key)
{
    if (key == QLatin1String("default"))
        return {
            {userKey, user}, {passwordKey, password}, {QStringLiteral("enctype"), QStringLiteral("default")}};
    return {{userKey, user},
            {passwordKey, password},
            {QStringLiteral("enctype"), QStringLiteral("private")},
            {QStringLiteral("pvtkey"), key}};
}

} // namespace

ScriptController::ScriptController()
{
    mXmlParser.setDelegate(this);
}

ScriptController::~ScriptController() = default;

QString ScriptController::formValue(const QString &value)
{
    const QString escaped = stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value);
    return escaped.isNull() ? QStringLiteral("") : escaped;
}

QUrl ScriptController::hostURL(const QString &settingKey, const QString &path)
{
    QUrl url(ZPLocalizedString(settingKey));
    url.setPath(path);
    return url;
}

QUrl ScriptController::serverURL(const QString &server, const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(server);
    const QString port = ZPUtility::getVornWebSrvPort();
    bool ok = false;
    const int number = port.toInt(&ok);
    if (!port.isEmpty() && ok)
        url.setPort(number);
    url.setPath(path);
    return url;
}

void ScriptController::setupConnectionForURL(const QUrl &url, const QString &body,
                                             const QString &outputFormat, bool retry)
{
    URLRequest request(url, kFormTimeout);
    request.setReloadIgnoringLocalCacheData(true);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.addValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(body.toUtf8());

    auto connection = retry ? std::make_unique<ScriptURLConnection>(request, request)
                            : std::make_unique<ScriptURLConnection>(request, std::nullopt);
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection->SetUserName(credentials->userName, credentials->password);
    connection->setDelegate(this);
    connection->setOutPutFormat(outputFormat);
    mTheConnection = std::move(connection);
    mTheConnection->startLoading();
}

bool ScriptController::passesGate(const QString &failureTrace)
{
    if (DomainResponseHandler::isValidResponse())
        return true;
    trace(failureTrace);
    if (mDelegate)
        mDelegate->connectionError(kConnectionFailure, this);
    return false;
}

void ScriptController::getServerAddress(const QString &user, const QString &password)
{
    trace(QStringLiteral("getServerAddress called for user : %1").arg(user));
    setupConnectionForURL(
        hostURL(QStringLiteral("SyncStorageServerURL"), QStringLiteral("/vorn/getServerAddress")),
        form({{QStringLiteral("uid"), user}, {QStringLiteral("pwd"), password}}),
        ScriptURLConnection::XMLFORMAT, false);
}

void ScriptController::validateAccount(const QString &server, const QString &user, const QString &password)
{
    trace(QStringLiteral("validateAccount called for user : %1").arg(user));
    setupConnectionForURL(serverURL(server, QStringLiteral("/vorn/validateAccount")),
                          form({{QStringLiteral("uid"), user}, {QStringLiteral("pwd"), password}}),
                          ScriptURLConnection::XMLFORMAT, false);
}

void ScriptController::CreateDedavirOrodAccount(const QString &user, const QString &password,
                                                const QString &key)
{
    if (!passesGate(QStringLiteral("Proxy Failure:Create Quarvel sync account details failed")))
        return;
    setupConnectionForURL(
        hostURL(QStringLiteral("AccountWebServerURL"),
                QStringLiteral("/quarvele/appjsp/QVELiteSyncAccountConfigure.jsp")),
        form(keyFields(QStringLiteral("username"), user, QStringLiteral("password"), password, key)),
        ScriptURLConnection::XMLFORMAT, true);
}

void ScriptController::GetDedavirorodAccountUsernameAndPassword(const QString &user, const QString &password,
                                                                const QString &key)
{
    if (!passesGate(QStringLiteral("Proxy Failure:Get Quarvel sync account details failed")))
        return;
    QUrl url = hostURL(QStringLiteral("AccountServerURL"), QStringLiteral("/cgi-bin/v1/user-details.cgi"));
    url.setQuery(QStringLiteral("")); // the path followed by "?"
    setupConnectionForURL(
        url, form(keyFields(QStringLiteral("username"), user, QStringLiteral("password"), password, key)),
        ScriptURLConnection::XMLFORMAT, true);
}

void ScriptController::configureAccountASDefault(const QString &server, const QString &user,
                                                 const QString &password)
{
    // The proxy gate comes before anything else, the call's own trace line included.
    if (!passesGate(QStringLiteral("Proxy Failure: configure account details failed")))
        return;
    trace(QStringLiteral("configureAccount called for user : %1").arg(user));
    setupConnectionForURL(serverURL(server, QStringLiteral("/sc/vorn/configureAccount")),
                          form({{QStringLiteral("uid"), user},
                                {QStringLiteral("pwd"), password},
                                {QStringLiteral("enctype"), QStringLiteral("default")}}),
                          ScriptURLConnection::XMLFORMAT, true);
}

void ScriptController::configureAccountASPrivate(const QString &server, const QString &user,
                                                 const QString &password, const QString &key)
{
    trace(QStringLiteral("configureAccount as private called for user : %1").arg(user));
    const QString body = form({{QStringLiteral("uid"), user},
                               {QStringLiteral("pwd"), password},
                               {QStringLiteral("enctype"), QStringLiteral("private")},
                               {QStringLiteral("pvtkey"), key}});
    if (!DomainResponseHandler::isValidResponse()) {
        trace(QStringLiteral("Proxy Failure: configure account details failed"));
        return;
    }
    setupConnectionForURL(serverURL(server, QStringLiteral("/sc/vorn/configureAccount")), body,
                          ScriptURLConnection::XMLFORMAT, true);
}

void ScriptController::getAccountQuota(const QString &server, const QString &user, const QString &password)
{
    trace(QStringLiteral("getAccountQuota called for user : %1").arg(user));
    setupConnectionForURL(serverURL(server, QStringLiteral("/vorn/getAccountQuota")),
                          form({{QStringLiteral("uid"), user}, {QStringLiteral("pwd"), password}}),
                          ScriptURLConnection::XMLFORMAT, false);
}

void ScriptController::validateEncryptionKey(const QString &server, const QString &user,
                                             const QString &password, const QString &key)
{
    trace(QStringLiteral("validatePvtKey called for user : %1").arg(user));
    setupConnectionForURL(serverURL(server, QStringLiteral("/vorn/validatePvtKey")),
                          form({{QStringLiteral("uid"), user},
                                {QStringLiteral("pwd"), password},
                                {QStringLiteral("pvtkey"), key}}),
                          ScriptURLConnection::XMLFORMAT, false);
}

void ScriptController::DisplayQuota(const QString &server, const QString &user, const QString &password)
{
    trace(QStringLiteral("getUsedQuota called for user : %1").arg(user));
    setupConnectionForURL(serverURL(server, QStringLiteral("/vorn/getUsedQuota")),
                          form({{QStringLiteral("uid"), user}, {QStringLiteral("pwd"), password}}),
                          ScriptURLConnection::XMLFORMAT, false);
}

void ScriptController::getAccountDetails(const QString &user, const QString &password)
{
    // The user here is the sync account's generated name: the trace shows a placeholder for it.
    trace(QStringLiteral("login/appLogin called for user : <sync name>"));
    QUrl url = hostURL(QStringLiteral("SyncStorageServerURL"),
                       QStringLiteral("/sc/cgi-bin/get_qvsync_vorn_details_xml_ip.cgi"));
    url.setQuery(QStringLiteral(""));
    setupConnectionForURL(url,
                          form({{QStringLiteral("username"), user}, {QStringLiteral("password"), password}}),
                          ScriptURLConnection::JSONFORMAT, true);
}

void ScriptController::getAllURLs(const QString &user, const QString &password, const QString &accessToken)
{
    trace(QStringLiteral("login/appLogin called for user : %1").arg(user));
    setupConnectionForURL(hostURL(QStringLiteral("SyncWebServerURL"), QStringLiteral("/login/appLogin")),
                          form({{QStringLiteral("username"), user},
                                {QStringLiteral("password"), password},
                                {QStringLiteral("access_token"), accessToken}}),
                          ScriptURLConnection::JSONFORMAT, false);
}

void ScriptController::linkComputer(const QString &user, const QString &password, const QString &systemName,
                                    const QString &systemID)
{
    trace(QStringLiteral("devices/link called for user : %1").arg(user));
    setupConnectionForURL(hostURL(QStringLiteral("SyncWebServerURL"), QStringLiteral("/devices/link")),
                          form({{QStringLiteral("username"), user},
                                {QStringLiteral("password"), password},
                                {QStringLiteral("name"), systemName},
                                {QStringLiteral("type"), QStringLiteral("1")},
                                {QStringLiteral("id"), systemID}}),
                          ScriptURLConnection::JSONFORMAT, false);
}

void ScriptController::unlinkComputer(const QString &user, const QString &password, const QString &systemName,
                                      const QString &systemID)
{
    trace(QStringLiteral("devices/unlink called for user : %1").arg(user));
    setupConnectionForURL(hostURL(QStringLiteral("SyncWebServerURL"), QStringLiteral("/devices/unlink")),
                          form({{QStringLiteral("username"), user},
                                {QStringLiteral("password"), password},
                                {QStringLiteral("name"), systemName},
                                {QStringLiteral("type"), QStringLiteral("1")},
                                {QStringLiteral("id"), systemID}}),
                          ScriptURLConnection::JSONFORMAT, false);
}

void ScriptController::forgotPassword(const QString &email)
{
    trace(QStringLiteral("forgotpwd called for user : %1").arg(email));
    setupConnectionForURL(hostURL(QStringLiteral("SyncWebServerURL"), QStringLiteral("/forgotpwd")),
                          form({{QStringLiteral("email"), email}}), ScriptURLConnection::JSONFORMAT, false);
}

void ScriptController::changePassword(const QString &user, const QString &password)
{
    trace(QStringLiteral("changePassword called for user : %1").arg(user));
    setupConnectionForURL(hostURL(QStringLiteral("SyncWebServerURL"), QStringLiteral("/login")),
                          form({{QStringLiteral("username"), user},
                                {QStringLiteral("password"), password},
                                {QStringLiteral("access_token"), QStringLiteral("Y")}}),
                          ScriptURLConnection::JSONFORMAT, false);
}

void ScriptController::loginFBClient(const QString &signedRequest)
{
    trace(QStringLiteral("facebook/login called"));
    setupConnectionForURL(hostURL(QStringLiteral("SyncWebServerURL"), QStringLiteral("/facebook/login")),
                          form({{QStringLiteral("signed_request"), signedRequest}}),
                          ScriptURLConnection::JSONFORMAT, false);
}

void ScriptController::linkFBAccount(const QString &signedRequest, const QString &user,
                                     const QString &password)
{
    trace(QStringLiteral("facebook/linkFBAccount called for user : %1").arg(user));
    setupConnectionForURL(
        hostURL(QStringLiteral("SyncWebServerURL"), QStringLiteral("/facebook/linkFBAccount")),
        form({{QStringLiteral("signed_request"), signedRequest},
              {QStringLiteral("username"), user},
              {QStringLiteral("password"), password}}),
        ScriptURLConnection::JSONFORMAT, false);
}

void ScriptController::rename(const QString &server, const QString &user, const QString &password,
                              const QString &oldPath, const QString &newPath)
{
    setupConnectionForURL(serverURL(server, QStringLiteral("/vorn/renameFileFolder")),
                          form({{QStringLiteral("uid"), user},
                                {QStringLiteral("pwd"), password},
                                {QStringLiteral("pvtKey"), mPrivateKey},
                                {QStringLiteral("oldpath"), oldPath},
                                {QStringLiteral("newpath"), newPath}}),
                          ScriptURLConnection::XMLFORMAT, false);
}

void ScriptController::download(const QString &server, const QString &user, const QString &password,
                                const QString &path)
{
    setupConnectionForURL(serverURL(server, QStringLiteral("/vorn/downloadFile")),
                          form({{QStringLiteral("uid"), user},
                                {QStringLiteral("pwd"), password},
                                {QStringLiteral("pvtkey"), mPrivateKey},
                                {QStringLiteral("p"), path}}),
                          ScriptURLConnection::XMLFORMAT, false);
}

QString ScriptController::uploadFolder(const QString &localPath)
{
    const QStringList parts = localPath.split(QLatin1Char('/'));
    if (parts.size() < 3)
        return QStringLiteral("");
    QString folder;
    for (qsizetype i = 1; i + 1 < parts.size(); ++i)
        folder += QLatin1Char('/') + parts.at(i);
    return folder;
}

void ScriptController::upload(const QString &server, const QString &user, const QString &password,
                              const QString &localPath)
{
    connectionSetupForUpload(server, serverURL(server, QStringLiteral("/vorn/uploadFile")), user, password,
                             localPath);
}

void ScriptController::connectionSetupForUpload(const QString &, const QUrl &url, const QString &user,
                                                const QString &password, const QString &localPath)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        trace(QStringLiteral("Upload skipped, file not readable: %1").arg(localPath));
        return;
    }
    URLRequest request(url, kUploadTimeout);
    request.setReloadIgnoringLocalCacheData(true);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(QStringLiteral("multipart/form-data; boundary=%1").arg(kBoundary),
                     QStringLiteral("Content-Type"));

    QByteArray body = QStringLiteral("--%1\r\n").arg(kBoundary).toUtf8();
    const QList<QPair<QString, QString>> fields = {{QStringLiteral("uid"), user},
                                                   {QStringLiteral("pwd"), password},
                                                   {QStringLiteral("pvtkey"), mPrivateKey},
                                                   {QStringLiteral("p"), uploadFolder(localPath)}};
    for (const auto &field : fields) {
        body += QStringLiteral("Content-Disposition: form-data; name=\"%1\"%2")
                    .arg(field.first, QStringLiteral("\r\n\r\n"))
                    .toUtf8();
        body += field.second.toUtf8();
        body += QStringLiteral("\r\n--%1\r\n").arg(kBoundary).toUtf8();
    }
    body += QStringLiteral("Content-Disposition: form-data; name=\"uploadFile\"; filename=\"%1\"\r\n")
                .arg(QFileInfo(localPath).fileName())
                .toUtf8();
    body +=
        QStringLiteral("Content-Type: application/octet-stream%1").arg(QStringLiteral("\r\n\r\n")).toUtf8();
    body += file.readAll();
    body += QStringLiteral("\r\n--%1--\r\n").arg(kBoundary).toUtf8();
    request.setHTTPBody(body);
    URLLoader::sendAsynchronousRequest(request, {});
}

QVariantMap ScriptController::sendBlocking(const QUrl &url, const QString &body)
{
    URLRequest request(url);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("content-type"));
    request.setHTTPBody(body.toUtf8());
    const std::optional<QByteArray> reply = URLLoader::sendSynchronousRequest(request, nullptr, nullptr);
    if (!reply)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*reply);
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

void ScriptController::getComputerStatus(const QString &user, const QString &password,
                                         const QString &systemID, QVariantMap *result)
{
    trace(QStringLiteral("devices/getStatus called for user : %1").arg(user));
    const QVariantMap reply =
        sendBlocking(hostURL(QStringLiteral("SyncWebServerURL"), QStringLiteral("/devices/getStatus")),
                     form({{QStringLiteral("username"), user},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("id"), systemID}}));
    if (result)
        *result = reply;
}

void ScriptController::shareFile(const QString &user, const QString &password, const QString &,
                                 QVariantMap *result)
{
    trace(QStringLiteral("shareFile called for user : %1").arg(user));
    const QVariantMap reply =
        sendBlocking(hostURL(QStringLiteral("SyncWebServerURL"), QStringLiteral("/login/appLogin")),
                     form({{QStringLiteral("username"), user},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("access_token"), QStringLiteral("Y")}}));
    if (result)
        *result = reply;
}

void ScriptController::getPublicLink(const QString &user, const QString &password, const QString &path,
                                     const QString &fileType, QVariantMap *result)
{
    trace(QStringLiteral("getPublicLink called for user : %1").arg(user));
    const QVariantMap reply =
        sendBlocking(hostURL(QStringLiteral("SyncWebServerURL"), QStringLiteral("/share/getPublicLink")),
                     form({{QStringLiteral("username"), user},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("path"), path},
                           {QStringLiteral("type"), fileType}}));
    if (result)
        *result = reply;
}

QVariantMap ScriptController::parsedDataForUser(const QString &text)
{
    QVariantMap answer{{QStringLiteral("message"), QStringLiteral("SUCCESS")}};
    for (const QString &part : text.split(QLatin1Char(' '))) {
        if (!part.contains(QLatin1Char('=')))
            continue;
        const QStringList pieces = part.split(QLatin1Char('='));
        QString key = pieces.value(0);
        QString value = pieces.value(1);
        key.remove(QLatin1Char('"'));
        value.remove(QLatin1Char('"'));
        if (value.contains(QLatin1String("</login>")))
            value = value.left(value.indexOf(QLatin1String("><")));
        answer.insert(key, value);
    }
    return answer;
}

void ScriptController::ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection)
{
    const QString text = QString::fromUtf8(data);
    if (text.contains(QLatin1String("<root>"), Qt::CaseInsensitive) && mDelegate)
        mDelegate->didScriptControllerFinishedSuccessfully(parsedDataForUser(text), this);
    if (!connection->isOutPutInJSONFormat()) {
        // Nothing here hands the entries on, and a controller lives for many replies: each reply
        // is read on its own, so what one holds is bounded by that reply alone.
        mXmlParser.resetArray();
        mXmlParser.parseXMLFile(data);
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!mDelegate)
        return;
    if (document.isObject())
        mDelegate->didScriptControllerFinishedSuccessfully(document.object().toVariantMap(), this);
    else if (document.isArray())
        mDelegate->didScriptControllerFinishedSuccessfully(document.array().toVariantList(), this);
}

void ScriptController::connectionFailedWithError(const URLError &error, ScriptURLConnection *connection)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("Connection : %1 , error %2 ")
            .arg(connection->request().URL().toString(QUrl::RemoveUserInfo), error.localizedDescription()),
        false);
    if (mDelegate)
        mDelegate->connectionError(kConnectionFailure, this);
}

void ScriptController::parsedData(const QVariantMap &data)
{
    if (mDelegate)
        mDelegate->didScriptControllerFinishedSuccessfully(data, this);
}

void ScriptController::parseError(const QString &errorDescription, const QByteArray &data)
{
    if (mDelegate)
        mDelegate->parsingFailedWithError(errorDescription, this);
    // Replies may carry credentials (the sync account's details), so the body stays out of the log.
    trace(QStringLiteral("Parsing failed. For Data : <%1 bytes withheld> , Reason : %2")
              .arg(QString::number(data.size()), errorDescription));
}
