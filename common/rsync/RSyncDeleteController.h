#pragma once

#include "common/network/ScriptURLConnectionDelegate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class RSyncDeleteController;
class ScriptURLConnection;

class RSyncDeleteDelegate {
public:
    virtual ~RSyncDeleteDelegate() = default;
    // Whether the account is of the W2 kind (its CGI names differ).
    virtual bool isW2Account() const = 0;
    virtual void deleteDidStart(RSyncDeleteController &operation) = 0;
    // {"FilePath", "FileType" "File" or "Folder"} per path the reply names.
    virtual void deleteDidReceiveData(const QVariantList &results) = 0;
    virtual void deleteDidFinishSuccessfully(RSyncDeleteController &operation) = 0;
    virtual void deleteDidFailWithError(const QString &message, RSyncDeleteController &operation) = 0;
};

// Deletes paths of a sister-service (rsync-type) account through its delete CGI, in batches of at
// most 25 (24 while 26 or more remain). A batch whose reply removes nothing is not sent again: the
// request fails instead. A new start replaces a pending set.
class RSyncDeleteController : public QObject, private ScriptURLConnectionDelegate {
public:
    static constexpr int kBodyLimit = 8000;

    explicit RSyncDeleteController(QObject *parent = nullptr);
    ~RSyncDeleteController() override;

    void setDelegate(RSyncDeleteDelegate *delegate) { mDelegateObj = delegate; }
    bool isRunning() const { return _isRunning; }
    QStringList DeleteSet() const { return mDeleteSet; }

    // Paths without their leading "/", as the reply echoes them.
    void startDelete(const QStringList &paths);

    // The batch the set sends next.
    static QStringList nextBatch(const QStringList &set);
    QString urlForUser(const QString &host) const;
    // The form of a batch: the paths that fit under the limit, skipped ones not counted.
    static QString paramenterForUser(const QString &user, const QString &password, const QStringList &paths,
                                     int limit);
    static bool canDeleteFile(const QString &path);
    // The results a reply names, removing their paths from the set; `invalidPath` is set by an
    // "Invalid path." line.
    static QVariantList parseOutput(const QString &reply, const QString &user, QStringList *set, bool *invalidPath);
    // The CGI path form: "+" and "&" (and, for listings and sizes, "*") spelled out.
    static QString escapePath(const QString &path, bool star);
    // The request and retry hosts of the delete and size CGIs.
    static std::pair<QString, QString> hosts();

private:
    void sendBatch();
    void ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection) override;
    void connectionFailedWithError(const URLError &error, ScriptURLConnection *connection) override;

    RSyncDeleteDelegate *mDelegateObj = nullptr;
    bool _isRunning = false;
    bool isErrorOccurred = false;
    QStringList mDeleteSet;
    std::unique_ptr<ScriptURLConnection> mConnection;
};
