#include "tests/standins/StandinHarness.h"

#include "standins/qvornutil/QvornSecret.h"
#include "standins/service/ServiceFaultPlan.h"
#include "standins/service/ServiceFileStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

void StandinHarness::ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "standins_tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

StandinHarness::StandinHarness()
{
    ensureApplication();
    EXPECT_TRUE(mDir.isValid());
}

StandinHarness::~StandinHarness()
{
    stopService();
}

QString StandinHarness::binary(const QString &name)
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    return (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
           QStringLiteral("/bin/") + name;
}

bool StandinHarness::startService(const QStringList &extra)
{
    mService = std::make_unique<QProcess>();
    mService->setProcessChannelMode(QProcess::SeparateChannels);
    // Kept in a file: what the service says while it runs is read by no one, and a pipe that fills
    // would stop it.
    const QString log = root() + QStringLiteral("/service.log");
    mService->setStandardErrorFile(log, QIODevice::Append);
    mService->start(binary(QStringLiteral("standin-service")),
                    QStringList{QStringLiteral("serve"), QStringLiteral("--store"), store()} + extra);
    if (!mService->waitForStarted(10000))
        return false;
    QByteArray output;
    while (!output.contains('\n')) {
        if (!mService->waitForReadyRead(10000)) {
            QFile said(log);
            ADD_FAILURE() << "service did not start: "
                          << (said.open(QIODevice::ReadOnly) ? said.readAll().toStdString() : std::string());
            return false;
        }
        output += mService->readAllStandardOutput();
    }
    const QByteArray line = output.left(output.indexOf('\n'));
    mPort = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
    return mPort != 0;
}

void StandinHarness::stopService()
{
    if (!mService)
        return;
    mService->terminate();
    if (!mService->waitForFinished(5000))
        mService->kill();
    mService->waitForFinished(5000);
    mService.reset();
}

QMap<QString, QString> StandinHarness::createAccount(const QString &user, const QString &password, int type,
                                                     const QStringList &extra)
{
    const QString passwordFile = path(QStringLiteral("account-password-") + user);
    QFile file(passwordFile);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(password.toUtf8() + '\n');
    file.close();
    QProcess cli;
    cli.start(binary(QStringLiteral("standin-service")),
              QStringList{QStringLiteral("account"), QStringLiteral("--store"), store(),
                          QStringLiteral("--user"), user, QStringLiteral("--password-file"), passwordFile,
                          QStringLiteral("--type"), QString::number(type)} +
                  extra);
    EXPECT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    QFile::remove(passwordFile);
    QMap<QString, QString> reach;
    for (const QByteArray &line : cli.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            reach.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return reach;
}

QMap<QString, QString> StandinHarness::createAccountWithKey(const QString &user, const QString &password,
                                                            const QString &key)
{
    const QString keyFile = path(QStringLiteral("account-key-") + user);
    QFile file(keyFile);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner));
    file.write(key.toUtf8() + '\n');
    file.close();
    const QMap<QString, QString> reach =
        createAccount(user, password, 0, {QStringLiteral("--key-file"), keyFile});
    QFile::remove(keyFile);
    return reach;
}

QString StandinHarness::storedText(const QString &user, const QString &folder, const QString &suffix) const
{
    ServiceFileStore files(store());
    const QString below = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QMap<QString, QString> blobs;
    for (const ServiceBucket::Entry &entry :
         files.bucket(user, QStringLiteral("home")).list(QStringLiteral("/"), true, false))
        if (entry.path.startsWith(below) && entry.path.endsWith(suffix))
            blobs.insert(entry.path, entry.latest().blob);
    // Small contents lie in packs, not in a file of their own: read through the store.
    QString text;
    for (auto it = blobs.cbegin(); it != blobs.cend(); ++it)
        if (const std::optional<QByteArray> content = files.blobs().contentOf(it.value()))
            text += QString::fromUtf8(*content);
    return text;
}

QString StandinHarness::secretFile(const QString &name, const QString &plain)
{
    const QString file = path(name);
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner));
    out.write(QvornSecret::encode(plain).toUtf8());
    return file;
}

QString StandinHarness::writeList(const QString &name, const QStringList &lines)
{
    const QString file = path(name);
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(lines.join(QLatin1Char('\n')).toUtf8());
    return file;
}

void StandinHarness::addFault(const QVariantMap &fault)
{
    QString error;
    ASSERT_TRUE(ServiceFaultPlan::append(store(), fault, &error)) << error.toStdString();
}

QStringList StandinHarness::readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The engine pool gives the engine nothing of its own environment but the time zone (and, for a
// profile's run, the profile's home). A test that gives the engine a state folder of its own passes
// it too, so that no engine of another test finds it.
QProcessEnvironment StandinHarness::engineEnvironment() const
{
    QProcessEnvironment environment;
    for (const char *name : {"TZ", "TZDIR", "QVORN_STATE_DIR"}) {
        if (qEnvironmentVariableIsSet(name))
            environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    }
    for (auto it = mEngineVariables.cbegin(); it != mEngineVariables.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

std::unique_ptr<QProcess> StandinHarness::startEngine(const QStringList &arguments, QString *outPath,
                                                      QString *errPath)
{
    ++mRuns;
    *outPath = path(QStringLiteral("OutData_%1.txt").arg(mRuns));
    *errPath = path(QStringLiteral("ErrorData_%1.txt").arg(mRuns));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(engineEnvironment());
    process->start(binary(QStringLiteral("qvornutil")),
                   QStringList{QStringLiteral("--o=") + *outPath, QStringLiteral("--e=") + *errPath} +
                       arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
}

StandinHarness::EngineRun StandinHarness::runEngine(const QStringList &arguments, int timeoutMs,
                                                    const QString &executable)
{
    ++mRuns;
    const QString out = path(QStringLiteral("OutData_%1.txt").arg(mRuns));
    const QString err = path(QStringLiteral("ErrorData_%1.txt").arg(mRuns));
    QProcess process;
    process.setProcessEnvironment(engineEnvironment());
    process.start(binary(executable),
                  QStringList{QStringLiteral("--o=") + out, QStringLiteral("--e=") + err} + arguments);
    EngineRun run;
    if (!process.waitForFinished(timeoutMs)) {
        ADD_FAILURE() << "qvornutil did not finish in " << timeoutMs << " ms";
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.outLines = readLines(out);
    run.errLines = readLines(err);
    return run;
}

QMap<QString, QString> StandinHarness::reportAttributes(const QString &element)
{
    static const QRegularExpression pair(QStringLiteral("(\\w+)=\"([^\"]*)\""));
    QMap<QString, QString> map;
    for (auto it = pair.globalMatch(element); it.hasNext();) {
        const auto m = it.next();
        QString value = m.captured(2);
        value.replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&apos;"), QLatin1String("'"))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"));
        // Last, so that an escaped entity stays as written.
        value.replace(QLatin1String("&amp;"), QLatin1String("&"));
        map.insert(m.captured(1), value);
    }
    return map;
}
