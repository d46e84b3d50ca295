#include "SyncHelperServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>

SyncHelperServer::SyncHelperServer(SyncHelperWire::Names names, const QString &journalPath, SyncHelperFiles files,
                                   QObject *parent)
    : QObject(parent), mNames(std::move(names)), mFiles(std::move(files)), mJournal(journalPath)
{
    connect(&mServer, &QLocalServer::newConnection, this, &SyncHelperServer::accept);
}

bool SyncHelperServer::listen(QString *error)
{
    if (!mJournal.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("cannot open the journal %1").arg(mJournal.fileName());
        return false;
    }
    QDir().mkpath(mNames.folder);
    const QString path = mNames.path(mNames.helper());
    QLocalServer::removeServer(path);
    mServer.setSocketOptions(QLocalServer::UserAccessOption);
    if (!mServer.listen(path)) {
        *error = mServer.errorString();
        return false;
    }
    return true;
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
    const auto answer = [this](const QVariant &payload, int answerCode) {
        // After the acknowledgement has gone: the monitor may be waiting for it.
        QTimer::singleShot(0, this, [this, payload, answerCode] {
            SyncHelperWire::sendToMonitor(mNames, payload, answerCode);
        });
    };
    if (code == QLatin1String("510"))
        answer(QString::fromLatin1(kStatusText), 500);
    else if (code == QLatin1String("517"))
        answer(QString(QLatin1String("")), 516);
    else if (!mFiles.isConfigured())
        return; // only the link is played
    else if (code == QLatin1String("502") || code == QLatin1String("503")) {
        mFiles.setPaused(code == QLatin1String("502"));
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
