#include "common/runner/EngineRelaunchRule.h"

#include "common/platform/ZPLocalizedString.h"

#include <atomic>

namespace {


const QLatin1String kNetworkPhrases[] = {
    QLatin1String("Network is unreachable"), QLatin1String("io timeout after"),
    QLatin1String("Operation timed out"), QLatin1String("Network is down")};

// The index of the port argument: the one at its place when it is one, else the runner's own
// lookup's or the first that names the account's own port; -1 without either.
qsizetype portIndex(const QStringList &arguments, const EngineRelaunchRule::Target &target,
                    const std::function<qsizetype(bool)> &indexOfArgVal)
{
    const qsizetype place = arguments.size() - 2 - target.fromEnd;
    if (place >= 0 && arguments.at(place).contains(QLatin1String("--port")))
        return place;
    if (indexOfArgVal)
        return indexOfArgVal(true);
    return EngineRelaunchRule::indexOfArgument(
        arguments, target.accountPort.isEmpty() ? QString() : QStringLiteral("--port=") + target.accountPort);
}

qsizetype userAtServerIndex(const QStringList &arguments, const EngineRelaunchRule::Target &target,
                            const std::function<qsizetype(bool)> &indexOfArgVal)
{
    // With no server name nothing names it (an empty text would be found in every argument).
    if (target.serverName.isEmpty())
        return -1;
    const qsizetype place = arguments.size() - 1 - target.fromEnd;
    if (place >= 0 && arguments.at(place).contains(target.serverName))
        return place;
    if (indexOfArgVal)
        return indexOfArgVal(false);
    return EngineRelaunchRule::indexOfArgument(arguments, target.serverName);
}

} // namespace

QString EngineRelaunchRule::retryPortArgument()
{
    return QStringLiteral("--port=%1").arg(retryPort());
}

quint16 EngineRelaunchRule::retryPort()
{
    if (const quint16 moved = sRetryPort.load(); moved != kRetryPort)
        return moved;
    const QString key = QStringLiteral("EngineRetryPort");
    bool ok = false;
    const uint configured = ZPLocalizedString(key).toUInt(&ok);
    return ok && configured > 0 && configured <= 65535 ? quint16(configured) : kRetryPort;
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

qsizetype EngineRelaunchRule::indexOfArgument(const QStringList &arguments, const QString &wanted)
{
    if (wanted.isEmpty())
        return -1;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        if (arguments.at(i).contains(wanted))
            return i;
    return -1;
}

std::optional<QStringList>
EngineRelaunchRule::relaunchArguments(const QStringList &arguments, Failure failure, const Target &target,
                                      const std::function<qsizetype(bool)> &indexOfArgVal)
{
    if (failure == Failure::None)
        return std::nullopt;
    QStringList changed = arguments;
    const qsizetype port = portIndex(changed, target, indexOfArgVal);
    if (port >= 0)
        changed[port] = retryPortArgument();
    if (failure == Failure::Network)
        return port >= 0 ? std::optional<QStringList>(changed) : std::nullopt;
    const qsizetype server = userAtServerIndex(changed, target, indexOfArgVal);
    if (server < 0 || target.serverIP.isEmpty())
        return std::nullopt;
    changed[server].replace(target.serverName, target.serverIP);
    return changed;
}
