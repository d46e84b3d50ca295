#include "standins/webdav/WebDavServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

// standin-webdav serve --root DIR [--port N] [--fail-put TEXT]
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    QString root;
    QString failPut;
    quint16 port = 0;
    for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--root"))
            root = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--port"))
            port = quint16(args.at(i + 1).toUInt());
        else if (args.at(i) == QLatin1String("--fail-put"))
            failPut = args.at(i + 1);
    }
    if (args.value(1) != QLatin1String("serve") || root.isEmpty() || !QDir(root).exists()) {
        err << "usage: standin-webdav serve --root DIR [--port N] [--fail-put TEXT]\n";
        return 1;
    }
    WebDavServer server(root, failPut);
    if (!server.listen(port)) {
        err << "standin-webdav: cannot listen on 127.0.0.1:" << port << "\n";
        return 10;
    }
    out << "listening 127.0.0.1:" << server.port() << Qt::endl;
    return app.exec();
}
