#pragma once

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

// A private stand-in world for one test: a temporary folder, the service process over a store in
// it, accounts made through the service's command line, and runs of the real qvornutil
// executable with an environment of the time zone alone, as the client starts it.
class StandinHarness {
public:
    StandinHarness();
    ~StandinHarness();

    struct EngineRun {
        int exitCode = -1;
        QProcess::ExitStatus exitStatus = QProcess::NormalExit;
        QStringList outLines;
        QStringList errLines;
        QString errText() const { return errLines.join(QLatin1Char('\n')); }
    };

    static QString binary(const QString &name);
    static void ensureApplication();

    QString root() const { return mDir.path(); }
    QString store() const { return root() + QStringLiteral("/store"); }
    QString path(const QString &relative) const { return root() + QLatin1Char('/') + relative; }

    bool startService(const QStringList &extra = {});
    void stopService();
    quint16 port() const { return mPort; }

    // Creates an account with the service's command line; answers its host=/port=/ca=/user= lines.
    QMap<QString, QString> createAccount(const QString &user, const QString &password, int type = 0,
                                         const QStringList &extra = {});
    // An account that keeps its own key: the service checks `key` (as its user typed it) on each
    // of its sessions.
    QMap<QString, QString> createAccountWithKey(const QString &user, const QString &password,
                                                const QString &key);
    // What the account's live files of its "home" module below `folder` whose names end in
    // `suffix` hold, one after the other in path order.
    QString storedText(const QString &user, const QString &folder, const QString &suffix = {}) const;
    // An owner-only file holding the secret in the engine's encoded form.
    QString secretFile(const QString &name, const QString &plain);
    QString writeList(const QString &name, const QStringList &lines);
    void addFault(const QVariantMap &fault);

    // Runs qvornutil with --o= and --e= of its own and waits for it.
    EngineRun runEngine(const QStringList &arguments, int timeoutMs = 30000,
                        const QString &executable = QStringLiteral("qvornutil"));
    std::unique_ptr<QProcess> startEngine(const QStringList &arguments, QString *outPath, QString *errPath);
    // A variable the engines this harness runs get beside the time zone (a home, say).
    void setEngineVariable(const QString &name, const QString &value)
    {
        mEngineVariables.insert(name, value);
    }
    static QStringList readLines(const QString &path);
    // The attributes of one of the engine's report elements, entities decoded.
    static QMap<QString, QString> reportAttributes(const QString &element);

private:
    QTemporaryDir mDir;
    std::unique_ptr<QProcess> mService;
    quint16 mPort = 0;
    int mRuns = 0;
    QMap<QString, QString> mEngineVariables;
    QProcessEnvironment engineEnvironment() const;
};
