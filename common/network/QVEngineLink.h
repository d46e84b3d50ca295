#pragma once

#include "common/network/QVLinkFrameReader.h"
#include "common/network/QVReconnectBackoff.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <sys/types.h>

// A desktop program's end of the engine's local link: finds the port, connects to
// 127.0.0.1, cuts the incoming frames, hands each message on and writes messages. After every
// drop (or failed attempt) it tries again with a growing delay until close().
class QVEngineLink : public QObject {
    Q_OBJECT

public:
    // Runs `work` after `delayMs`; tests replace it to see and fire the delays themselves.
    using Scheduler = std::function<void(int delayMs, std::function<void()> work)>;

    struct Options {
        QString portFilePath;
        uid_t expectedPortFileOwner = 0; // the root engine's
        int connectTimeoutMs = 5000;
        Scheduler schedule; // empty: a single-shot timer
    };

    static constexpr int kHeaderTag = 76565;

    explicit QVEngineLink(Options options, QObject *parent = nullptr);
    ~QVEngineLink() override;

    // Starts one connection attempt (nothing when one is under way or the link is up); opens a
    // closed link again.
    void connectToDaemon();
    // Writes one message, header and body in one write; the tag only labels it for the trace.
    // False (and a trace) when the link is down: nothing is queued for later.
    bool sendData(const QVariantMap &message, int tag);
    // Ends the link: no further attempts until connectToDaemon() is called again.
    void close();

    bool isConnected() const;
    quint16 port() const { return mPort; }

    // The list handed to the dispatch: the values of "type", "data", "State", "UserName",
    // "operation", "destination", "profile", "newOperation", in this order, absent keys skipped.
    static QVariantList messageList(const QVariantMap &message);
    // "operationProgress" arrives with its keys at the top level or wrapped in "data"; both give
    // the same flat dictionary.
    static QVariantMap progressMessage(const QVariantMap &message);

signals:
    void linkConnected(quint16 port);
    // After every drop and every failed attempt; the next attempt is already scheduled.
    void linkDropped();
    void messageReceived(const QVariantList &list);
    void progressReceived(const QVariantMap &progress);

private:
    void onConnected();
    void onReadyRead();
    void onFailure(const QString &reason);
    void handleBody(const QByteArray &body);
    void scheduleAttempt();
    void trace(const QString &text) const;

    Options mOptions;
    QPointer<QTcpSocket> mSocket;
    QTimer mConnectTimer;
    QVLinkFrameReader mReader;
    QVReconnectBackoff mBackoff;
    quint16 mPort = 0;
    bool mClosed = false;
    bool mAttemptScheduled = false;
};
