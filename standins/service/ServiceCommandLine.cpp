#include "standins/service/ServiceCommandLine.h"

#include "standins/service/ServiceAccountBook.h"
#include "standins/service/ServiceConsolePage.h"
#include "standins/service/ServiceConsolePolicy.h"
#include "standins/service/ServiceFaultPlan.h"
#include "standins/service/ServiceInfo.h"
#include "standins/service/ServiceInstance.h"
#include "standins/service/ServiceTls.h"
#include "standins/service/ServiceTrustedDevices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMultiMap>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// "--name value" pairs; a name may repeat.
bool parseOptions(const QStringList &arguments, const QStringList &flags,
                  QMultiMap<QString, QString> *options, QTextStream &err)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &name = arguments.at(i);
        if (!name.startsWith(QLatin1String("--"))) {
            err << "unexpected argument " << name << Qt::endl;
            return false;
        }
        if (flags.contains(name)) {
            options->insert(name, QStringLiteral("1"));
            continue;
        }
        if (i + 1 >= arguments.size()) {
            err << "missing value for " << name << Qt::endl;
            return false;
        }
        options->insert(name, arguments.at(++i));
    }
    return true;
}

QString readSecret(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    QString value = QString::fromUtf8(file.readAll());
    while (value.endsWith(QLatin1Char('\n')) || value.endsWith(QLatin1Char('\r')))
        value.chop(1);
    return value;
}

void printReach(const QString &store, const QString &user, QTextStream &out)
{
    const ServiceInfo info = ServiceInfo::read(store);
    out << "host=" << info.host << "\n";
    out << "port=" << info.port() << "\n";
    out << "ca=" << (info.caPath.isEmpty() ? ServiceTls(store).caCertificatePath() : info.caPath) << "\n";
    if (!user.isEmpty())
        out << "user=" << user << "\n";
    out.flush();
}

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int ServiceCommandLine::run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const QString command = arguments.value(1);
    const QStringList rest = arguments.mid(1);
    if (command == QLatin1String("serve"))
        return serve(rest, out, err);
    if (command == QLatin1String("account"))
        return account(rest, out, err);
    if (command == QLatin1String("fault"))
        return fault(rest, out, err);
    if (command == QLatin1String("info"))
        return info(rest, out, err);
    if (command == QLatin1String("trust"))
        return trust(rest, out, err);
    if (command == QLatin1String("console"))
        return console(rest, out, err);
    err << "usage: standin-service serve|account|fault|info|trust|console --store DIR ..." << Qt::endl;
    return 2;
}

int ServiceCommandLine::serve(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QMultiMap<QString, QString> options;
    if (!parseOptions(arguments, {}, &options, err))
        return 2;
    ServiceInstance::Options o;
    o.storeDir = options.value(QStringLiteral("--store"));
    if (o.storeDir.isEmpty()) {
        err << "serve needs --store" << Qt::endl;
        return 2;
    }
    o.port = quint16(options.value(QStringLiteral("--port"), QStringLiteral("0")).toUInt());
    for (const QString &p : options.values(QStringLiteral("--extra-port")))
        o.extraPorts.append(quint16(p.toUInt()));
    o.trustDir = options.value(QStringLiteral("--trust-dir"));
    o.maxVersions = options.value(QStringLiteral("--max-versions"), QStringLiteral("30")).toInt();
    o.appVersion = options.value(QStringLiteral("--app-version"));
    o.appSetup = options.value(QStringLiteral("--app-setup"));
    o.appSignature = options.value(QStringLiteral("--app-signature"));
    o.consolePort = quint16(options.value(QStringLiteral("--console-port"), QStringLiteral("0")).toUInt());
    o.consoleTimeoutSeconds = options.value(QStringLiteral("--console-timeout"), QStringLiteral("30")).toInt();

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        err << "cannot set up signal handling" << Qt::endl;
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    ServiceInstance instance(o);
    QString error;
    if (!instance.start(&error)) {
        err << "cannot start the service: " << error << Qt::endl;
        return 1;
    }
    out << "listening 127.0.0.1:" << instance.port() << Qt::endl;
    const int status = QCoreApplication::exec();
    instance.stop();
    return status;
}

int ServiceCommandLine::account(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QMultiMap<QString, QString> options;
    if (!parseOptions(arguments, {}, &options, err))
        return 2;
    const QString store = options.value(QStringLiteral("--store"));
    const QString user = options.value(QStringLiteral("--user")).toLower();
    if (store.isEmpty() || user.isEmpty()) {
        err << "account needs --store and --user" << Qt::endl;
        return 2;
    }
    ServiceAccountBook book(store);
    QString error;
    if (!book.reloadIfChanged(&error)) {
        err << error << Qt::endl;
        return 1;
    }
    ServiceAccountBook::Account account;
    if (const ServiceAccountBook::Account *existing = book.find(user))
        account = *existing;
    account.user = user;
    bool ok = true;
    if (options.contains(QStringLiteral("--password-file"))) {
        const QString password = readSecret(options.value(QStringLiteral("--password-file")), &ok);
        if (!ok) {
            err << "cannot read the password file" << Qt::endl;
            return 1;
        }
        account.passwordDigest = ServiceAccountBook::digest(password);
    }
    if (account.passwordDigest.isEmpty()) {
        err << "a new account needs --password-file" << Qt::endl;
        return 2;
    }
    if (options.contains(QStringLiteral("--key-file"))) {
        const QString key = readSecret(options.value(QStringLiteral("--key-file")), &ok);
        if (!ok) {
            err << "cannot read the key file" << Qt::endl;
            return 1;
        }
        account.keyDigest = key.isEmpty() ? QString() : ServiceAccountBook::digest(key);
    }
    if (options.contains(QStringLiteral("--type")))
        account.type = options.value(QStringLiteral("--type")).toInt();
    if (account.type < 0 || account.type > 2) {
        err << "--type is 0, 1 or 2" << Qt::endl;
        return 2;
    }
    if (options.contains(QStringLiteral("--status")))
        account.status = options.value(QStringLiteral("--status"));
    if (options.contains(QStringLiteral("--quota")))
        account.quotaBytes = options.value(QStringLiteral("--quota")).toLongLong();
    if (options.contains(QStringLiteral("--new-db")))
        account.newDatabase = options.value(QStringLiteral("--new-db")) == QLatin1String("1");
    if (options.contains(QStringLiteral("--tab-plan-type")))
        account.tabViewPlanType = options.value(QStringLiteral("--tab-plan-type")).toInt();
    if (options.contains(QStringLiteral("--sync")))
        account.syncConfigured = options.value(QStringLiteral("--sync")) == QLatin1String("1");
    if (options.contains(QStringLiteral("--rsync-folder"))) {
        account.rsyncFolder = options.value(QStringLiteral("--rsync-folder"));
        if (!account.rsyncFolder.isEmpty() && !QDir::isAbsolutePath(account.rsyncFolder)) {
            err << "--rsync-folder must be an absolute path" << Qt::endl;
            return 2;
        }
        account.rsyncFolder = QDir::cleanPath(account.rsyncFolder);
    }
    if (options.contains(QStringLiteral("--mapped-user")))
        account.mappedUser = options.value(QStringLiteral("--mapped-user"));
    if (options.contains(QStringLiteral("--acctype"))) {
        account.accountKind = options.value(QStringLiteral("--acctype"));
        if (account.accountKind != QLatin1String("QUARVEL") && account.accountKind != QLatin1String("ZPSYNC")) {
            err << "--acctype is QUARVEL or ZPSYNC" << Qt::endl;
            return 2;
        }
    }
    if (options.contains(QStringLiteral("--quota-server")))
        account.quotaServer = options.value(QStringLiteral("--quota-server"));
    for (const QString &computer : options.values(QStringLiteral("--computer"))) {
        const QString id = computer.section(QLatin1Char('='), 0, 0);
        const QString nick = computer.contains(QLatin1Char('=')) ? computer.section(QLatin1Char('='), 1) : id;
        bool known = false;
        for (auto &c : account.computers) {
            if (c.deviceId == id) {
                c.nickName = nick;
                known = true;
            }
        }
        if (!known)
            account.computers.append({id, nick, false});
    }
    book.put(account);
    if (!book.save(&error)) {
        err << "cannot save accounts: " << error << Qt::endl;
        return 1;
    }
    printReach(store, user, out);
    return 0;
}

int ServiceCommandLine::fault(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QMultiMap<QString, QString> options;
    if (!parseOptions(arguments, {QStringLiteral("--clear")}, &options, err))
        return 2;
    const QString store = options.value(QStringLiteral("--store"));
    if (store.isEmpty()) {
        err << "fault needs --store" << Qt::endl;
        return 2;
    }
    QString error;
    if (options.contains(QStringLiteral("--clear"))) {
        if (!ServiceFaultPlan::clear(store, &error)) {
            err << error << Qt::endl;
            return 1;
        }
        return 0;
    }
    QVariantMap fault;
    for (const char *key : {"op", "path", "user", "action", "text"}) {
        const QString name = QStringLiteral("--") + QLatin1String(key);
        if (options.contains(name))
            fault.insert(QLatin1String(key), options.value(name));
    }
    for (const char *key : {"count", "exit", "status"}) {
        const QString name = QStringLiteral("--") + QLatin1String(key);
        if (options.contains(name))
            fault.insert(QLatin1String(key), options.value(name).toInt());
    }
    if (fault.value(QStringLiteral("action")).toString().isEmpty()) {
        err << "fault needs --action" << Qt::endl;
        return 2;
    }
    if (!ServiceFaultPlan::append(store, fault, &error)) {
        err << error << Qt::endl;
        return 1;
    }
    out.flush();
    return 0;
}

int ServiceCommandLine::info(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QMultiMap<QString, QString> options;
    if (!parseOptions(arguments, {}, &options, err))
        return 2;
    const QString store = options.value(QStringLiteral("--store"));
    if (store.isEmpty()) {
        err << "info needs --store" << Qt::endl;
        return 2;
    }
    printReach(store, QString(), out);
    return 0;
}

int ServiceCommandLine::trust(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QMultiMap<QString, QString> options;
    if (!parseOptions(arguments, {}, &options, err))
        return 2;
    const QString store = options.value(QStringLiteral("--store"));
    const QString user = options.value(QStringLiteral("--user")).toLower();
    const QString trusted = options.value(QStringLiteral("--trusted"));
    if (store.isEmpty() || user.isEmpty() ||
        (trusted != QLatin1String("yes") && trusted != QLatin1String("no"))) {
        err << "trust needs --store, --user and --trusted yes|no" << Qt::endl;
        return 2;
    }
    QString error;
    if (!ServiceTrustedDevices(store).setTrusted(user, trusted == QLatin1String("yes"), &error)) {
        err << error << Qt::endl;
        return 1;
    }
    out.flush();
    return 0;
}

int ServiceCommandLine::console(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QMultiMap<QString, QString> options;
    if (!parseOptions(arguments, {QStringLiteral("--revoke"), QStringLiteral("--drop"), QStringLiteral("--admin")}, &options, err))
        return 2;
    ServiceConsolePage::Request request;
    request.storeDir = options.value(QStringLiteral("--store"));
    if (request.storeDir.isEmpty()) {
        err << "console needs --store" << Qt::endl;
        return 2;
    }
    request.user = options.value(QStringLiteral("--user"));
    request.profile = options.value(QStringLiteral("--profile"));
    request.messages = options.values(QStringLiteral("--message"));
    std::reverse(request.messages.begin(), request.messages.end()); // QMultiMap keeps the newest first
    request.revoke = options.contains(QStringLiteral("--revoke"));
    request.drop = options.contains(QStringLiteral("--drop"));
    request.waitSeconds = options.value(QStringLiteral("--wait"), QStringLiteral("5")).toInt();
    request.until = options.value(QStringLiteral("--until"));
    // Propagated policy, as an account holder or a parent account sends it.
    ServiceConsolePolicy::Request policy;
    policy.user = request.user;
    if (options.contains(QStringLiteral("--lock")))
        policy.lock = options.value(QStringLiteral("--lock"));
    policy.settings = options.values(QStringLiteral("--setting"));
    policy.schedules = options.values(QStringLiteral("--schedule"));
    policy.cleanup = options.values(QStringLiteral("--cleanup"));
    policy.admin = options.contains(QStringLiteral("--admin"));
    policy.time = options.value(QStringLiteral("--time")).toLongLong();
    QString error;
    const QList<QJsonObject> propagated = ServiceConsolePolicy::messages(policy, &error);
    if (!error.isEmpty()) {
        err << error << Qt::endl;
        return 2;
    }
    for (const QJsonObject &message : propagated)
        request.messages.append(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    return ServiceConsolePage::run(request, out, err);
}
