#pragma once

#include <QStringList>
#include <QTextStream>

// The "console" command: a console page of the running service (ServiceConsoleServer) that
// drives one computer and prints what it pushed.
class ServiceConsolePage {
public:
    struct Request {
        QString storeDir;
        QString user;
        QString profile;
        QStringList messages; // JSON objects, sent in order
        bool revoke = false;
        bool drop = false;
        int waitSeconds = 5;
        QString until; // a channel type that ends the wait
    };

    // 0 done, 1 no service or no computer, 3 the awaited push did not come in time.
    static int run(const Request &request, QTextStream &out, QTextStream &err);
};
