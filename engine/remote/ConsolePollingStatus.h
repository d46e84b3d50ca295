#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <QByteArray>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// The polling flow's requests that report this computer's state to the console: a held-back
// last backup status, the final "stop" item of a browser's progress channel, and the device
// records of an adoption (push, and the removal of entries the browser poll reports: this
// computer's own device taken over elsewhere, or an adoption two days old). Each is a form POST
// to the remote-management server through `SessionHttpCall`; failures are traced.
class ConsolePollingStatus {
public:
    // Who asks and where: the session's account, profile, machine, server and port, and its
    // server-time token.
    struct Target {
        QString account;
        QString profile;
        QString macId;
        QString server;
        QString port;
        QString serverTime;
    };

    // One form POST: the reply's bytes, nothing when none came; `errorCode` (may be null) gets the
    // failure's code, 0 without one; `closeConnection` asks for "Connection: close".
    // `SessionHttpCall` unless set.
    using Post = std::function<std::optional<QByteArray>(const QString &url, const QString &body,
                                                         int *errorCode, bool closeConnection)>;

    explicit ConsolePollingStatus(Target target);
    void setPost(Post post) { mPost = std::move(post); }

    // The channel names: "<account><machine><profile>_bkpstatus", "..._accstatus",
    // "<account><machine><profile><browser>_progress" and "<account>_browser", the account as the
    // console spells it.
    QString lastBackupStatusChannel() const;
    QString progressChannel(const QString &browserId) const;
    QString browserChannel() const;

    // Sends the account's waiting last backup status ("LastBackupStatus" file); the file goes only
    // once the server answered. True when it was sent.
    bool updateLastBackupStatusToServer() const;
    // The empty status item pushed to the last-backup-status channel on port 443, the connection
    // closed after it. True when the server answered.
    bool updateStatusServer() const;
    static constexpr const char *kEmptyStatusItem = "<item inprogress=\"\" status=\"\" time=\"\"/>";
    // The item that ends a browser's progress display.
    static QString finalStopItem(const QString &operationType, const QString &account, const QString &progressType);
    bool stopProgressWeb(const QString &operationType, const QString &progressType, const QString &browserId) const;

    // The adoption's device record pushed to the account's browser channel; true once the server
    // answered "content stored". A request that got no answer is tried again after a pause, five
    // times at most; one answered otherwise ends the push.
    bool pushDeviceInfoOnMachineAdopt(const QVariantMap &details) const;
    static constexpr int kDevicePushTries = 5;

    // The browser poll's device entries: an entry of this computer's own device (another
    // computer took it over) stops the account's work here and is removed from the server; an
    // entry adopted two days or more before the server time is removed. Each id once while it is
    // being handled.
    void checkForDeviceInfo(const QVariantList &entries, const QString &thisDeviceId);
    bool removeDeviceInfo(const QVariantMap &entry);

private:
    friend class ConsolePollingStatusTestAccess;
    // The pause between device pushes.
    static inline std::atomic<qint64> sDevicePushPauseMs{180000};

    QString url(const QString &path) const;
    QString token() const;
    // The reply read as a JSON object; nothing without a reply.
    std::optional<QJsonObject> postForObject(const QString &url, const QString &body,
                                             int *errorCode = nullptr) const;

    Target mTarget;
    Post mPost;
    QMutex mDevicesLock;
    QSet<QString> mDeviceList;
};
