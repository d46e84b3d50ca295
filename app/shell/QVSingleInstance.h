#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class MessagePortServer;
class QLockFile;

// One windowed application per user: the first launch holds a lock in the user's private runtime
// folder and serves a local socket beside it; a later launch hands the first what it was asked
// (its arguments) and ends, so two applications never sign in
// side by side and share the same files. Only processes of the same user may reach the socket.
class QVSingleInstance : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString folder;             // empty: UserRuntimeFolder::path()
        int handOverTimeoutMs = 5000; // how long a later launch tries to reach a first that is still starting
    };
    enum class Outcome {
        First,      // this process holds the lock and serves later launches
        HandedOver, // another application runs: it has the request, this process ends
        Unguarded,  // no private folder or lock: the application runs without the guard
        Unanswered, // another application holds the lock but takes no request
    };
    // What a later launch asks: its arguments, without the program.
    struct Request {
        QStringList arguments;
    };
    using Handler = std::function<void(const Request &request)>;

    explicit QVSingleInstance(Options options);
    ~QVSingleInstance() override;

    // Takes the lock, or hands `request` to the application that holds it. An argument list that
    // carries relaunchArgument() first waits for the lock to be let go by the ending application.
    Outcome claim(const Request &request);
    // The start of a launch, before any file is touched: nothing when this process goes on as the
    // application (the first, or one with no guard, or root, which the start-up refuses by itself),
    // else the exit status of a launch that handed over (0) or found a first that does not answer (1).
    std::optional<int> startOrHandOver(const QStringList &arguments);
    // The first application's handler of later launches' requests (called on its main thread).
    void setHandler(Handler handler) { mHandler = std::move(handler); }
    // Lets the lock and the socket go, so that a relaunched application can take them.
    void release();
    // The process id of the application that holds the lock, 0 when unknown.
    qint64 holderProcessId() const { return mHolder; }

    // The arguments a relaunch starts the program with: `arguments` with the mark that tells the new
    // process to wait for this one's lock.
    static QStringList relaunchArguments(const QStringList &arguments);
    static QString relaunchArgument();

private:
    bool handOver(const QString &socketPath, const Request &request);
    void receive(const QVariantList &message);

    Options mOptions;
    std::unique_ptr<QLockFile> mLock;
    std::unique_ptr<MessagePortServer> mServer;
    Handler mHandler;
    qint64 mHolder = 0;
};
