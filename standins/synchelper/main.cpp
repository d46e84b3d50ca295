#include "standins/synchelper/SyncHelperServer.h"
#include "standins/synchelper/SyncHelperWire.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

// synchelper serve --user U --machine-id ID --journal FILE [--folder DIR] [--details FILE]
//                  [--selective FILE] [--enable-state FILE] [--unlink FILE] [--folder-reference FILE]
//                  [--account A]   (the account the shared sync files key; the user's name by default)
//                  [--qvornutil ENGINE --vorn-port N [--recent FILE] [--sync-interval MS]]
//   with the transfer engine, keeps the sync folder in step with the sync account's files.
// synchelper send --user U --machine-id ID --code N --payload TEXT [--folder DIR]
// synchelper request --user U --machine-id ID --file FILE --path P [--share [--is-folder]]
//   leaves the monitor's web-access (or share) request; the password is read from stdin.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("serve or send"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("user name"), QStringLiteral("U"));
    const QCommandLineOption machine(QStringLiteral("machine-id"), QStringLiteral("machine id"),
                                     QStringLiteral("ID"));
    const QCommandLineOption journal(QStringLiteral("journal"), QStringLiteral("journal file"),
                                     QStringLiteral("FILE"));
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("port folder"),
                                    QStringLiteral("DIR"));
    const QCommandLineOption code(QStringLiteral("code"), QStringLiteral("helper code"), QStringLiteral("N"));
    const QCommandLineOption payload(QStringLiteral("payload"), QStringLiteral("payload text"),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption details(QStringLiteral("details"), QStringLiteral("sync details file"),
                                     QStringLiteral("FILE"));
    const QCommandLineOption selective(QStringLiteral("selective"), QStringLiteral("selective-sync file"),
                                       QStringLiteral("FILE"));
    const QCommandLineOption enableState(QStringLiteral("enable-state"), QStringLiteral("sync enable-state file"),
                                         QStringLiteral("FILE"));
    const QCommandLineOption unlink(QStringLiteral("unlink"), QStringLiteral("sync unlink file"), QStringLiteral("FILE"));
    const QCommandLineOption folderReference(QStringLiteral("folder-reference"),
                                             QStringLiteral("sync folder reference file"), QStringLiteral("FILE"));
    const QCommandLineOption account(QStringLiteral("account"), QStringLiteral("sync account"), QStringLiteral("A"));
    const QCommandLineOption requestFile(QStringLiteral("file"), QStringLiteral("request file"),
                                         QStringLiteral("FILE"));
    const QCommandLineOption path(QStringLiteral("path"), QStringLiteral("cloud path"), QStringLiteral("P"));
    const QCommandLineOption share(QStringLiteral("share"), QStringLiteral("a share request"));
    const QCommandLineOption isFolder(QStringLiteral("is-folder"), QStringLiteral("the shared item is a folder"));
    const QCommandLineOption engine(QStringLiteral("qvornutil"), QStringLiteral("transfer engine"),
                                    QStringLiteral("ENGINE"));
    const QCommandLineOption vornPort(QStringLiteral("vorn-port"), QStringLiteral("transfer port"), QStringLiteral("N"));
    const QCommandLineOption recent(QStringLiteral("recent"), QStringLiteral("recently-modified list"),
                                    QStringLiteral("FILE"));
    const QCommandLineOption interval(QStringLiteral("sync-interval"), QStringLiteral("ms between passes"),
                                      QStringLiteral("MS"), QStringLiteral("5000"));
    parser.addOptions({engine, vornPort, recent, interval});
    parser.addOptions({user, machine, journal, folder, code, payload, details, selective, requestFile, path, share,
                       isFolder, enableState, unlink, folderReference, account});
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 1 || !parser.isSet(user) || !parser.isSet(machine)) {
        std::fprintf(stderr, "usage: synchelper serve|send --user U --machine-id ID ...\n");
        return 2;
    }
    QString socketFolder = parser.value(folder);
    if (!parser.isSet(folder)) {
        const Result<QString> checked = SyncHelperWire::defaultFolder();
        if (!checked) {
            std::fprintf(stderr, "synchelper: no private folder for the sockets: %s\n", qPrintable(checked.error()));
            return 1;
        }
        socketFolder = checked.value();
    }
    SyncHelperWire::Names names{socketFolder, parser.value(machine), parser.value(user)};
    if (args.first() == QLatin1String("send")) {
        bool ok = false;
        const int n = parser.value(code).toInt(&ok);
        if (!ok) {
            std::fprintf(stderr, "synchelper send: --code N is required\n");
            return 2;
        }
        return SyncHelperWire::sendToMonitor(names, parser.value(payload), n) ? 0 : 1;
    }
    if (args.first() == QLatin1String("request")) {
        if (!parser.isSet(requestFile) || !parser.isSet(path)) {
            std::fprintf(stderr, "synchelper request: --file FILE and --path P are required\n");
            return 2;
        }
        QTextStream input(stdin);
        const QString password = input.readLine();
        QVariantList request{parser.value(user), password, parser.value(path)};
        if (parser.isSet(share))
            request << parser.isSet(isFolder);
        return SyncHelperFiles::writeRequest(parser.value(requestFile), request) ? 0 : 1;
    }
    if (args.first() != QLatin1String("serve") || !parser.isSet(journal)) {
        std::fprintf(stderr, "synchelper serve: --journal FILE is required\n");
        return 2;
    }
    SyncHelperFiles files(parser.value(details), parser.value(selective));
    files.setAccountFiles({parser.isSet(account) ? parser.value(account) : parser.value(user),
                           parser.value(enableState), parser.value(unlink), parser.value(folderReference)});
    SyncHelperServer server(names, parser.value(journal), files);
    if (parser.isSet(engine)) {
        bool portOk = false;
        bool intervalOk = false;
        const int port = parser.value(vornPort).toInt(&portOk);
        const int ms = parser.value(interval).toInt(&intervalOk);
        if (!portOk || port <= 0 || port > 65535 || !intervalOk || ms <= 0 || !files.isConfigured()) {
            std::fprintf(stderr, "synchelper serve: --qvornutil needs --vorn-port N, --details FILE and a "
                                 "positive --sync-interval\n");
            return 2;
        }
        server.keepInStep(parser.value(engine), port, parser.value(recent), ms);
    }
    QString error;
    if (!server.listen(&error)) {
        std::fprintf(stderr, "synchelper: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
