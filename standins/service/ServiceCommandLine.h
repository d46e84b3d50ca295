#pragma once

#include <QStringList>
#include <QTextStream>

// The stand-in service's command line:
//   serve   --store DIR [--port N] [--extra-port N]... [--trust-dir DIR] [--max-versions N]
//   account --store DIR --user U --password-file F [--type 0|1|2] [--key-file F] [--status S]
//           [--quota BYTES] [--computer DEVICE[=NICK]]...
//   fault   --store DIR --action A [--op OP] [--path P] [--user U] [--text T] [--count N] [--exit N]
//   fault   --store DIR --clear
//   info    --store DIR
//   trust   --store DIR --user U --trusted yes|no
// Secrets come from files, never from the command line. "account" and "info" print what a client
// needs: host=, port=, ca= and user= lines.
class ServiceCommandLine {
public:
    // Runs one command; "serve" runs the event loop until SIGTERM or SIGINT.
    static int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

private:
    static int serve(const QStringList &arguments, QTextStream &out, QTextStream &err);
    static int account(const QStringList &arguments, QTextStream &out, QTextStream &err);
    static int fault(const QStringList &arguments, QTextStream &out, QTextStream &err);
    static int info(const QStringList &arguments, QTextStream &out, QTextStream &err);
    static int trust(const QStringList &arguments, QTextStream &out, QTextStream &err);
};
