#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

// When a one-shot run of the transfer engine is started again after a failure to reach the
// storage server, and with which arguments. Only two kinds of failure qualify: the server's name
// could not be resolved, or the network failed. The relaunch goes to the alternative port
// "--port=4437" and, after a name-resolution failure, to the server's address in place of its
// name. Everything else reaches the caller unchanged.
class EngineRelaunchRule {
public:
    enum class Failure { None, NameResolution, Network };

    // What a relaunch may change, and where the arguments keep it: the user@server target is
    // `fromEnd` elements before the end, the port argument the one before it (fromEnd is 0, or 1
    // when the last element is an argument file).
    struct Target {
        QString serverName;  // as written in the user@server argument
        QString serverIP;    // what replaces it after a name-resolution failure
        QString accountPort; // the signed-in account's port number, without "--port="
        int fromEnd = 0;
    };

    EngineRelaunchRule() = delete;

    static constexpr int kMaximumRelaunches = 3;
    static constexpr quint16 kRetryPort = 4437;

    // "--port=" and the retry port: the program's table's "EngineRetryPort" (4437 as shipped; an
    // installation beside its own service moves it with the service's other ports), or 4437 when
    // the table names none, unless a test moved it to a port of its own service.
    static QString retryPortArgument();
    static quint16 retryPort();

    // The kind of failure the engine's error text reports (case ignored).
    static Failure classify(const QString &errorText);
    // The arguments of the relaunch, or nothing when this failure cannot be retried with them
    // (no port argument for a network failure; no server name, address or target for a name
    // resolution failure). A port or target argument away from its place is the one the runner's
    // own lookup finds (`indexOfArgVal`: the port, true, or the server, false); without a lookup,
    // the first argument that names the account's port or the server.
    static std::optional<QStringList>
    relaunchArguments(const QStringList &arguments, Failure failure, const Target &target,
                      const std::function<qsizetype(bool port)> &indexOfArgVal = {});
    // The index of the first argument that contains `wanted`; -1 when none does or it is empty.
    static qsizetype indexOfArgument(const QStringList &arguments, const QString &wanted);

private:
    friend class EngineRelaunchRuleTestAccess;
    static std::atomic<quint16> sRetryPort;
};
