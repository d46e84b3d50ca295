#include "tests/support/LoopbackService.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// Pool tasks still making requests when the last test ends would meet Qt's and OpenSSL's exit
// clean-up (the application is a static, ended after them): they are waited for first.
class PoolTasksEnd : public ::testing::Environment {
public:
    void TearDown() override
    {
        // Nothing to wait for when the process has no application (or its pool ended with it).
        if (!QCoreApplication::instance())
            return;
        if (QThreadPool *pool = QThreadPool::globalInstance())
            pool->waitForDone(60000);
    }
};
[[maybe_unused]] const ::testing::Environment *const gPoolTasksEnd = ::testing::AddGlobalTestEnvironment(new PoolTasksEnd);

QString binary(const QString &name)
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    return (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
           QStringLiteral("/bin/") + name;
}

} // namespace

QString LoopbackService::standinBinary(const QString &name)
{
    return binary(name);
}

void LoopbackService::ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "network_tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

LoopbackService::LoopbackService()
{
    ensureApplication();
    EXPECT_TRUE(mDir.isValid());
}

LoopbackService::~LoopbackService()
{
    stop();
}

bool LoopbackService::start()
{
    mProcess = std::make_unique<QProcess>();
    mProcess->start(binary(QStringLiteral("standin-service")),
                    QStringList{QStringLiteral("serve"), QStringLiteral("--store"), storeDir(),
                                QStringLiteral("--trust-dir"), mDir.path() + QStringLiteral("/trust")} +
                        mServeArguments);
    if (!mProcess->waitForStarted(10000)) {
        ADD_FAILURE() << "service did not start: " << mProcess->errorString().toStdString();
        return false;
    }
    QByteArray output;
    while (!output.contains('\n')) {
        if (!mProcess->waitForReadyRead(10000)) {
            ADD_FAILURE() << "service did not start: " << mProcess->readAllStandardError().toStdString();
            return false;
        }
        output += mProcess->readAllStandardOutput();
    }
    const QByteArray line = output.left(output.indexOf('\n'));
    mPort = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
    return mPort != 0;
}

void LoopbackService::stop()
{
    if (!mProcess)
        return;
    mProcess->terminate();
    if (!mProcess->waitForFinished(5000))
        mProcess->kill();
    mProcess->waitForFinished(5000);
    mProcess.reset();
}

QString LoopbackService::url() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(mPort);
}

QList<quint16> LoopbackService::ports() const
{
    QFile file(storeDir() + QStringLiteral("/service.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<quint16> ports;
    for (const QJsonValue &port :
         QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("ports")).toArray())
        ports.append(quint16(port.toInt()));
    return ports;
}

QVariantMap LoopbackService::bundleOverrides() const
{
    QVariantMap overrides{{QStringLiteral("PingServerURL"), url()},
                          {QStringLiteral("WebSiteURL"), url()},
                          {QStringLiteral("AccountServerURL"), url()},
                          {QStringLiteral("AccountWebServerURL"), url()},
                          {QStringLiteral("SyncStorageServerURL"), url()},
                          {QStringLiteral("SyncWebServerURL"), url()},
                          {QStringLiteral("TrustedCACertificatesPath"), caPath()},
                          {QStringLiteral("PinnedRootCertificatePath"), caPath()}};
    if (const quint16 retry = ports().value(1); retry != 0)
        overrides.insert(QStringLiteral("EngineRetryPort"), QString::number(retry));
    return overrides;
}

bool LoopbackService::addAccount(const QString &user, const QString &password, int type, const QString &key,
                                 qint64 quotaBytes)
{
    const auto secretFile = [this](const QString &name, const QString &value) {
        const QString path = mDir.path() + QLatin1Char('/') + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner))
            file.write(value.toUtf8() + '\n');
        return path;
    };
    QStringList arguments{QStringLiteral("account"),
                          QStringLiteral("--store"),
                          storeDir(),
                          QStringLiteral("--user"),
                          user,
                          QStringLiteral("--password-file"),
                          secretFile(QStringLiteral("password"), password),
                          QStringLiteral("--type"),
                          QString::number(type)};
    if (!key.isNull())
        arguments << QStringLiteral("--key-file") << secretFile(QStringLiteral("key"), key);
    if (quotaBytes > 0)
        arguments << QStringLiteral("--quota") << QString::number(quotaBytes);
    QProcess cli;
    cli.start(binary(QStringLiteral("standin-service")), arguments);
    const bool done = cli.waitForFinished(10000) && cli.exitCode() == 0;
    QFile::remove(mDir.path() + QStringLiteral("/password"));
    QFile::remove(mDir.path() + QStringLiteral("/key"));
    return done;
}

void LoopbackService::addFault(const QVariantMap &fault)
{
    QFile file(storeDir() + QStringLiteral("/faults.json"));
    QJsonArray faults;
    if (file.open(QIODevice::ReadOnly))
        faults = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("faults")).toArray();
    file.close();
    faults.append(QJsonObject::fromVariantMap(fault));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("faults"), faults}}).toJson());
}

QList<QVariantMap> LoopbackService::journal() const
{
    QFile file(storeDir() + QStringLiteral("/webapi-requests.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QVariantMap> entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QVariantMap entry = QJsonDocument::fromJson(line).object().toVariantMap();
        entry.insert(QStringLiteral("body"),
                     QByteArray::fromBase64(entry.value(QStringLiteral("body")).toByteArray()));
        entries.append(entry);
    }
    return entries;
}

void LoopbackService::clearJournal()
{
    QFile::remove(storeDir() + QStringLiteral("/webapi-requests.jsonl"));
}

bool LoopbackService::changeAccount(const QString &user, const QStringList &options)
{
    QProcess cli;
    cli.start(binary(QStringLiteral("standin-service")),
              QStringList{QStringLiteral("account"), QStringLiteral("--store"), storeDir(), QStringLiteral("--user"),
                          user} +
                  options);
    return cli.waitForFinished(10000) && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
}

bool LoopbackService::setTrusted(const QString &user, bool trusted)
{
    QProcess cli;
    cli.start(binary(QStringLiteral("standin-service")),
              {QStringLiteral("trust"), QStringLiteral("--store"), storeDir(), QStringLiteral("--user"), user,
               QStringLiteral("--trusted"), trusted ? QStringLiteral("yes") : QStringLiteral("no")});
    return cli.waitForFinished(10000) && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
}

QList<QVariantMap> LoopbackService::trustedMail() const
{
    QFile file(storeDir() + QStringLiteral("/trusted-mail.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QVariantMap> mail;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            mail.append(QJsonDocument::fromJson(line).object().toVariantMap());
    }
    return mail;
}
