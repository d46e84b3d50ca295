#pragma once

#include <QStringList>
#include <QTextStream>

// The stand-in service's command line:
//   serve   --store DIR [--port N] [--extra-port N]... [--trust-dir DIR] [--max-versions N]
//           [--app-version V --app-setup FILE [--app-signature FILE]]
//   account --store DIR --user U --password-file F [--type 0|1|2] [--key-file F] [--status S]
//           [--quota BYTES] [--computer DEVICE[=NICK]]...
//   fault   --store DIR --action A [--op OP] [--path P] [--user U] [--text T] [--count N] [--exit N]
//   fault   --store DIR --clear
//   info    --store DIR
//   trust   --store DIR --user U --trusted yes|no
//   console --store DIR [--user U] [--profile P] [--message JSON]... [--revoke] [--drop]
//           [--wait SECONDS] [--until CHANNELTYPE]
//           acts as a console page of the running service: attaches to the computer of the
//           account and profile, sends each message (a JSON object with "channeltype" and
//           "content"), and prints one JSON line for every message the computer pushes, until a
//           push of CHANNELTYPE arrived (status 0; 3 when the wait ran out first) or, without
//           --until, for SECONDS (5 by default). --revoke refuses every server-time token given
//           out so far, --drop closes the computers' sockets. Status 1 when no computer is there.
//   console ... [--lock LOCKSTRING] [--setting KEY=VALUE]... [--schedule SET:KEY=VALUE]...
//           [--cleanup KEY=VALUE]... [--admin] [--time MS]
//           also sends propagated policy (ServiceConsolePolicy): a lock item to every computer,
//           settings, schedule fields of a set and cleanup values to the account's computers,
//           each value stamped with the time of the change (now, or --time).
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
    static int console(const QStringList &arguments, QTextStream &out, QTextStream &err);
};
