#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QVariantList>

#include <optional>

class MonitorTargetOpener;
class QFileSystemWatcher;

// The sync helper's requests to open the account's web interface at a folder, or to share a file
// or folder, without signing in again: it leaves an array file in the user's data folder
// ("SyncOpenWebsiteDetails": account, password, path; "SyncShareDetails": account, password, path,
// folder flag). Each is taken as the monitor takes its request files (a regular file of the user's
// own, not readable by others, never through a link, removed at once), its credentials exchanged
// for a one-time token at the account web application (off the main thread, verified HTTPS, never
// logged), and the web site's "/quarvel/desktop/Auto?token=" page opened in the browser.
class WebAccessRequests : public QObject {
    Q_OBJECT
public:
    explicit WebAccessRequests(MonitorTargetOpener *opener, QObject *parent = nullptr);
    ~WebAccessRequests() override;

    // Watches the request files' folder and takes what is there now.
    void start();
    // Takes and carries out any request files present; the number taken.
    int check();

    void webAcess(const QString &user, const QString &password, const QString &path);
    void shareFileOrFolder(const QString &user, const QString &password, const QString &path, bool folder);

    // The request file's array, removed; nothing for a missing, linked, foreign or open file.
    static std::optional<QVariantList> takeRequest(const QString &path);
    static QByteArray webAccessBody(const QString &user, const QString &password, const QString &path);
    static QByteArray shareBody(const QString &user, const QString &password, const QString &path, bool folder);
    // The page to open for a token reply; nothing unless it reads "SUCCESS:<token>".
    static std::optional<QUrl> pageForReply(const QByteArray &reply);

signals:
    // A token request was answered (whether or not a page was opened).
    void answered(bool opened);

private:
    void requestToken(const QByteArray &body);

    MonitorTargetOpener *mOpener;
    QFileSystemWatcher *mWatcher = nullptr;
    QThreadPool mPool;
};
