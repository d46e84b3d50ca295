#pragma once

#include "common/network/ScriptURLConnection.h"
#include "common/script/ScriptControllerDelegate.h"
#include "common/script/ZephaneEventsXMLParser.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

// The windowed application's client of the service's form-based web calls (the sync feature and a
// few account calls). Each operation posts one form, asynchronously on the calling thread's event
// loop, and tells the delegate the parsed outcome; three operations block and answer through
// their last argument instead. Every form value is percent-encoded. Hosts are settings:
// "SyncStorageServerURL", "SyncWebServerURL", "AccountWebServerURL" and "AccountServerURL"; a
// server the caller names is reached over HTTPS on the login details' "vornwebsrvrport" when set.
// One request at a time: each send replaces the one before.
class ScriptController : public ScriptURLConnectionDelegate, private ZephaneEventsXMLParserDelegate {
public:
    static inline const QString kConnectionFailure =
        QStringLiteral("Failed to login. Ensure that you do not have an intermittent internet connection.");

    ScriptController();
    ~ScriptController() override;
    ScriptController(const ScriptController &) = delete;
    ScriptController &operator=(const ScriptController &) = delete;

    void setDelegate(ScriptControllerDelegate *delegate) { mDelegate = delegate; }
    ScriptControllerDelegate *delegate() const { return mDelegate; }
    void setPrivateKey(const QString &key) { mPrivateKey = key; }
    QString privateKey() const { return mPrivateKey; }

    void getServerAddress(const QString &user, const QString &password);
    void validateAccount(const QString &server, const QString &user, const QString &password);
    // A key of "default" asks for the default encryption.
    void CreateDedavirOrodAccount(const QString &user, const QString &password, const QString &key);
    void GetDedavirorodAccountUsernameAndPassword(const QString &user, const QString &password,
                                                  const QString &key);
    void configureAccountASDefault(const QString &server, const QString &user, const QString &password);
    void configureAccountASPrivate(const QString &server, const QString &user, const QString &password,
                                   const QString &key);
    void getAccountQuota(const QString &server, const QString &user, const QString &password);
    void validateEncryptionKey(const QString &server, const QString &user, const QString &password,
                               const QString &key);
    void DisplayQuota(const QString &server, const QString &user, const QString &password);
    void getAccountDetails(const QString &user, const QString &password);
    void getAllURLs(const QString &user, const QString &password, const QString &accessToken);
    void linkComputer(const QString &user, const QString &password, const QString &systemName,
                      const QString &systemID);
    void unlinkComputer(const QString &user, const QString &password, const QString &systemName,
                        const QString &systemID);
    void forgotPassword(const QString &email);
    void changePassword(const QString &user, const QString &password);
    void loginFBClient(const QString &signedRequest);
    void linkFBAccount(const QString &signedRequest, const QString &user, const QString &password);
    void rename(const QString &server, const QString &user, const QString &password, const QString &oldPath,
                const QString &newPath);
    void download(const QString &server, const QString &user, const QString &password, const QString &path);
    // Sends the file as a multipart form; the answer is not read.
    void upload(const QString &server, const QString &user, const QString &password,
                const QString &localPath);

    // Blocking calls: the entries of the reply's JSON object go to `result` (none when the reply is
    // no JSON object).
    void getComputerStatus(const QString &user, const QString &password, const QString &systemID,
                           QVariantMap *result);
    void shareFile(const QString &user, const QString &password, const QString &path, QVariantMap *result);
    void getPublicLink(const QString &user, const QString &password, const QString &path,
                       const QString &fileType, QVariantMap *result);

    // The form and multipart pieces, also used by the tests.
    static QString formValue(const QString &value);
    // The login answer of a "<root>" reply: attribute-like "key=value" words.
    static QVariantMap parsedDataForUser(const QString &text);
    // The folder of a local file as the upload sends it ("" for a file at the top).
    static QString uploadFolder(const QString &localPath);

    // ScriptURLConnectionDelegate
    void ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection) override;
    void connectionFailedWithError(const URLError &error, ScriptURLConnection *connection) override;

private:
    // ZephaneEventsXMLParserDelegate
    void parsedData(const QVariantMap &data) override;
    void parseError(const QString &errorDescription, const QByteArray &data) override;

    void setupConnectionForURL(const QUrl &url, const QString &body, const QString &outputFormat, bool retry);
    bool passesGate(const QString &failureTrace);
    QVariantMap sendBlocking(const QUrl &url, const QString &body);
    void connectionSetupForUpload(const QString &server, const QUrl &url, const QString &user,
                                  const QString &password, const QString &localPath);
    static QUrl hostURL(const QString &settingKey, const QString &path);
    static QUrl serverURL(const QString &server, const QString &path);

    QString mPrivateKey;
    std::unique_ptr<ScriptURLConnection> mTheConnection;
    ZephaneEventsXMLParser mXmlParser;
    ScriptControllerDelegate *mDelegate = nullptr;
};
