#include "common/runner/EngineRelaunchRule.h"

#include <atomic>

namespace {


const QLatin1String kNetworkPhrases[] = {
    QLatin1String("Network is unreachable"), QLatin1String("io timeout after"),
    QLatin1String("Operation timed out"), QLatin1String("Network is down")};

// The index of the port argument: the one at its place when it is one, else the first that
// names the account's own port; -1 without either.
qsizetype portIndex(const QStringList &arguments, const EngineRelaunchRule::Target &target)
{
    const qsizetype place = arguments.size() - 2 - target.fromEnd;
    if (place >= 0 && arguments.at(place).contains(QLatin1String("--port")))
        return place;
    if (target.accountPort.isEmpty())
        return -1;
    const QString own = QStringLiteral("--port=") + target.accountPort;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        if (arguments.at(i).contains(own))
            return i;
    return -1;
}

qsizetype userAtServerIndex(const QStringList &arguments, const EngineRelaunchRule::Target &target)
{
    // With no server name nothing names it (an empty text would be found in every argument).
    if (target.serverName.isEmpty())
        return -1;
    const qsizetype place = arguments.size() - 1 - target.fromEnd;
    if (place >= 0 && arguments.at(place).contains(target.serverName))
        return place;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        if (arguments.at(i).contains(target.serverName))
            return i;
    return -1;
}

} // namespace

QString EngineRelaunchRule::retryPortArgument()
{
    return QStringLiteral("--port=%1").arg(sRetryPort.load());
}

std::atomic<quint16> EngineRelaunchRule::sRetryPort{EngineRelaunchRule::kRetryPort};

EngineRelaunchRule::Failure EngineRelaunchRule::classify(const QString &errorText)
{
    if (errorText.contains(QLatin1String("qvorn: getaddrinfo"), Qt::CaseInsensitive))
        return Failure::NameResolution;
    for (const QLatin1String phrase : kNetworkPhrases)
        if (errorText.contains(phrase, Qt::CaseInsensitive))
            return Failure::Network;
    return Failure::None;
}

std::optional<QStringList> EngineRelaunchRule::relaunchArguments(const QStringList &arguments,
                                                                 Failure failure, const Target &target)
{
    if (failure == Failure::None)
        return std::nullopt;
    QStringList changed = arguments;
    const qsizetype port = portIndex(changed, target);
    if (port >= 0)
        changed[port] = retryPortArgument();
    if (failure == Failure::Network)
        return port >= 0 ? std::optional<QStringList>(changed) : std::nullopt;
    const qsizetype server = userAtServerIndex(changed, target);
    if (server < 0 || target.serverIP.isEmpty())
        return std::nullopt;
    changed[server].replace(target.serverName, target.serverIP);
    return changed;
}
