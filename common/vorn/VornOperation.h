#pragma once

#include "common/runner/QVCommandExcecuter.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class ProxyController;
class DataHandler;

// What the windowed application's storage operations share: one object per request (or one kept
// and started again), a delegate told through call-backs named after the operation, and one run
// of the transfer engine at a time through its own runner. The argument list comes from the
// application's argument builder; its secret files (and the argument file of a run whose proxy
// carries credentials) are removed when the run ends, is stopped, or is replaced.
//
// Runs start and report on the thread that starts them, which runs its event loop (the main
// thread in the application).
class VornOperation : public QObject, public QVCommandDelegate {
public:
    explicit VornOperation(QObject *parent = nullptr);
    ~VornOperation() override;

    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    QString executorPath() const { return mExecutorPath; }
    // Replaces the proxy holder by one made from the proxy settings file.
    void setProxyObjectWithSettingsFile(const QString &path);
    // The holder's engine option; empty without a holder.
    QString proxyArgument() const;

    bool isRunning() const { return _isRunning; }
    void setRunningState(bool running) { _isRunning = running; }
    QVCommandExcecuter &commandExe() { return mCommandExe; }

    // Splits engine text into lines at "\n" (a trailing "\r" dropped).
    static QStringList lines(const QString &text);
    // Parses one line into the record: true when it is a record line (ZPSYNCParser answered 0).
    static bool parseRecord(const QString &line, DataHandler &record, int columnOption);

protected:
    // Builds the argument list of the operation type with the details (plus "proxyargument" from
    // the holder, when there is one) and starts it in the background. False, with the reason in
    // `error`, when nothing was started.
    bool startEngineRun(int type, QVariantMap details, int executerType, const QString &outputFolder,
                        QString *error = nullptr);
    // The two halves of startEngineRun, for operations that shape the list themselves. The list's
    // secret files are the run's from here on (removed at its end, stop or replacement).
    QStringList buildEngineArguments(int type, QVariantMap details, bool withPrivateKey = true);
    // Runs the list; in UTF-8 command-file form the last argument names the file holding the rest,
    // which the caller has written. Proxy credentials move the list into a file of their own.
    bool runEngineArguments(QStringList arguments, int executerType, const QString &outputFolder,
                            bool utf8CommandFile, QString *error = nullptr);
    // Stops the running child; no end is reported for it.
    void stopEngineRun();
    // The run has ended (after any relaunches): its remaining output and its error text.
    virtual void engineRunFinished(const QString &outText, const QString &errorText) = 0;
    // The run failed to reach the server and runs again (at most three times).
    virtual void engineRunRelaunched() {}
    // The last run's engine never started (its error text is the launch error).
    bool engineNeverRan() const { return mEngineNeverRan; }
    static void trace(const QString &text);

private:
    friend class VornOperationTestAccess;
    void vornTaskFinished(QVCommandExcecuter &runner) final;
    void vornTaskRelaunched(QVCommandExcecuter &) final { engineRunRelaunched(); }
    void removeRunSecrets();

    QString mExecutorPath;
    std::unique_ptr<ProxyController> mProxyObject;
    QVCommandExcecuter mCommandExe;
    bool _isRunning = false;
    QStringList mStartedArguments;
    QString mArgumentsFile;
    bool mEngineNeverRan = false;
};
