#include "standins/synchelper/SyncHelperServer.h"

#include "standins/synchelper/SyncHelperSync.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/UserRuntimeFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>

SyncHelperServer::SyncHelperServer(SyncHelperWire::Names names, const QString &journalPath, SyncHelperFiles files,
                                   QObject *parent)
    : QObject(parent), mNames(std::move(names)), mFiles(std::move(files)), mJournal(journalPath)
{
    connect(&mServer, &QLocalServer::newConnection, this, &SyncHelperServer::accept);
    connect(&mWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        folderChanged();
        accountFilesChanged();
    });
    connect(&mWatcher, &QFileSystemWatcher::fileChanged, this, &SyncHelperServer::accountFilesChanged);
}

void SyncHelperServer::watchFolder()
{
    mFolder = mFiles.syncFolder();
    if (mFolder.isEmpty() || !QFileInfo(mFolder).isDir())
        return;
    // The folder itself and its parent: a removed folder may be reported on either.
    mWatcher.addPath(mFolder);
    const QString parent = QFileInfo(mFolder).absolutePath();
    if (parent != mFolder)
        mWatcher.addPath(parent);
}

void SyncHelperServer::folderChanged()
{
    if (!mStopped && mInStep && !mFolder.isEmpty() && QFileInfo(mFolder).isDir()) {
        // Something changed inside: the next pass comes soon rather than at the interval's end.
        QTimer::singleShot(200, this, &SyncHelperServer::syncPass);
        return;
    }
    if (mStopped || mFolder.isEmpty() || QFileInfo(mFolder).isDir())
        return;
    mStopped = true;
    mJournal.write("stopped\t" + mFolder.toUtf8() + '\n');
    mJournal.flush();
    answer(QString(QLatin1String("")), 512);
}

void SyncHelperServer::watchAccountFiles()
{
    const SyncHelperFiles::AccountFiles &files = mFiles.accountFiles();
    for (const QString &file : {files.enableState, files.unlink}) {
        if (file.isEmpty())
            continue;
        // Files written whole are replaced: their folder tells of the new one.
        const QString folder = QFileInfo(file).absolutePath();
        QDir().mkpath(folder);
        mWatcher.addPath(folder);
        if (QFileInfo::exists(file))
            mWatcher.addPath(file);
    }
    mUnlinked = mFiles.isUnlinked();
}

void SyncHelperServer::accountFilesChanged()
{
    const auto note = [this](const QByteArray &line) {
        mJournal.write(line + '\n');
        mJournal.flush();
    };
    if (!mFiles.isEnabled()) {
        note("disabled");
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    const bool unlinked = mFiles.isUnlinked();
    if (unlinked != mUnlinked) {
        mUnlinked = unlinked;
        note(unlinked ? "unlinked" : "linked");
    }
    for (const QString &file : {mFiles.accountFiles().enableState, mFiles.accountFiles().unlink})
        if (!file.isEmpty() && QFileInfo::exists(file) && !mWatcher.files().contains(file))
            mWatcher.addPath(file);
}

void SyncHelperServer::answer(const QVariant &payload, int code)
{
    // After the acknowledgement has gone: the monitor may be waiting for it.
    QTimer::singleShot(0, this, [this, payload, code] { SyncHelperWire::sendToMonitor(mNames, payload, code); });
}

bool SyncHelperServer::listen(QString *error)
{
    if (mFiles.isConfigured() && !mFiles.isEnabled()) {
        *error = QStringLiteral("sync is not enabled for %1").arg(mFiles.accountFiles().user);
        return false;
    }
    if (!mJournal.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("cannot open the journal %1").arg(mJournal.fileName());
        return false;
    }
    // Made private when missing; one that is a link, another user's or open to others is refused.
    if (const Result<QString> folder = UserRuntimeFolder::makePrivate(mNames.folder); !folder) {
        *error = QStringLiteral("the socket folder is refused: %1").arg(folder.error());
        return false;
    }
    const QString path = mNames.path(mNames.helper());
    QLocalServer::removeServer(path);
    mServer.setSocketOptions(QLocalServer::UserAccessOption);
    if (!mServer.listen(path)) {
        *error = mServer.errorString();
        return false;
    }
    if (mFiles.isConfigured()) {
        watchFolder();
        watchAccountFiles();
    }
    // The monitor may have sent its 510 before this port existed: the helper speaks first.
    answer(QString(QLatin1String("")), 515);
    answer(currentStatus(), 500);
    if (mInStep) {
        QTimer::singleShot(0, this, &SyncHelperServer::syncPass);
        mSyncTimer.start();
    }
    return true;
}

QString SyncHelperServer::currentStatus() const
{
    return QString::fromLatin1(mFiles.isConfigured() && mFiles.isPaused() ? kPausedText : kStatusText);
}

void SyncHelperServer::keepInStep(const QString &engine, int port, const QString &recentPath, int intervalMs)
{
    mInStep = InStep{engine, port, recentPath};
    mSyncTimer.setInterval(intervalMs);
    connect(&mSyncTimer, &QTimer::timeout, this, &SyncHelperServer::syncPass, Qt::UniqueConnection);
}

void SyncHelperServer::syncPass()
{
    if (!mInStep || !mFiles.isConfigured() || mStopped || mUnlinked || mFiles.isPaused() ||
        !QFileInfo(mFiles.syncFolder()).isDir())
        return;
    const auto note = [this](const QByteArray &what, const QString &text) {
        mJournal.write(what + '\t' + text.toUtf8() + '\n');
        mJournal.flush();
    };
    const QVariantMap details = mFiles.details();
    const SyncHelperTransfer::Account account{
        mInStep->engine, details.value(QStringLiteral("IP")).toString(), mInStep->port,
        details.value(QStringLiteral("DedavirOrod username")).toString(),
        decryptedString(details.value(QStringLiteral("DedavirOrod password")).toString())};
    if (account.host.isEmpty() || account.user.isEmpty()) {
        note("sync failed", QStringLiteral("the sync details name no server or account"));
        return;
    }
    const SyncHelperSync sync(mFiles, SyncHelperTransfer(account), mInStep->recent);
    // Sent as they come: the pass holds this thread until it ends.
    const SyncHelperSync::Outcome outcome =
        sync.run([this](const QString &text) { SyncHelperWire::sendToMonitor(mNames, text, 500); });
    if (!outcome.error.isEmpty())
        note("sync failed", outcome.error);
    for (const QString &path : outcome.fetched)
        note("fetched", path);
    for (const QString &path : outcome.sent)
        note("sent", path);
    for (const QString &failure : outcome.failed)
        note("not moved", failure);
}

void SyncHelperServer::accept()
{
    while (QLocalSocket *socket = mServer.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
            for (;;) {
                bool broken = false;
                const auto message = SyncHelperWire::take(buffer, &broken);
                if (broken) {
                    socket->abort();
                    return;
                }
                if (!message)
                    break;
                socket->write(QByteArray(1, SyncHelperWire::kAcknowledgement));
                handle(*message);
            }
            socket->setProperty("pending", buffer);
        });
    }
}

void SyncHelperServer::handle(const QVariantList &message)
{
    const QString code = message.at(1).toString();
    const QByteArray payload =
        QJsonDocument::fromVariant(QVariantList{message.at(0)}).toJson(QJsonDocument::Compact);
    // The payload goes in as a one-element JSON array so texts and dictionaries read back alike.
    mJournal.write(code.toUtf8() + '\t' + payload + '\n');
    mJournal.flush();
    const auto status = [this](const char *text) { answer(QString::fromLatin1(text), 500); };
    if (code == QLatin1String("510"))
        answer(QString::fromLatin1(kStatusText), 500);
    else if (code == QLatin1String("517")) {
        if (mFiles.isConfigured())
            status(kReinitialisingText);
        answer(QString(QLatin1String("")), 516);
        if (mFiles.isConfigured())
            status(kStatusText);
    } else if (!mFiles.isConfigured())
        return; // only the link is played
    else if (code == QLatin1String("502") || code == QLatin1String("503")) {
        const bool paused = code == QLatin1String("502");
        mFiles.setPaused(paused);
        status(paused ? kPausedText : kStatusText);
        answer(QString(QLatin1String("")), 503);
    } else if (code == QLatin1String("508")) {
        mFiles.writeQuota();
        answer(QString(QLatin1String("")), 508);
    } else if (code == QLatin1String("513")) {
        const QStringList removed = mFiles.applySelectiveSync();
        for (const QString &folder : removed) {
            mJournal.write("removed\t" + folder.toUtf8() + '\n');
            mJournal.flush();
        }
        answer(QString(QLatin1String("")), 514);
    } else if (code == QLatin1String("506")) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
}
