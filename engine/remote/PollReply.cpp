#include "engine/remote/PollReply.h"

#include "common/platform/PeerNumber.h"
#include "common/utility/urlEncode.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

qint64 integerOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toLongLong();
    return PeerNumber::toInt64(value.toDouble(), 0);
}

QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const auto number = PeerNumber::toInt64(value.toDouble());
        return number ? QString::number(*number) : QString();
    }
    return {};
}

} // namespace

std::optional<PollReply> PollReply::read(const std::optional<QJsonValue> &reply)
{
    if (!reply)
        return std::nullopt;
    QJsonValue value = *reply;
    if (value.isArray()) {
        const QJsonArray list = value.toArray();
        if (list.isEmpty())
            return std::nullopt;
        value = list.first();
    }
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    PollReply result;
    result.object = object;
    const QString hidden = textOf(object.value(QLatin1String("870a8a4e")));
    const QString type = textOf(object.value(QLatin1String("type")));
    if (hidden == QLatin1String("35fabc48") || hidden == QLatin1String("data") || type == QLatin1String("data"))
        result.kind = Kind::Data;
    else if (hidden == QLatin1String("14bc1004") || hidden == QLatin1String("file") || type == QLatin1String("file"))
        result.kind = Kind::File;
    else if (hidden == QLatin1String("cff2ca4a") || hidden == QLatin1String("4008") || type == QLatin1String("ok") ||
             type == QLatin1String("noop"))
        result.kind = Kind::Acknowledged;
    else if (hidden == QLatin1String("4001") || type == QLatin1String("user authentication failed"))
        result.kind = Kind::AuthFailed;
    const qint64 hiddenSequence = integerOf(object.value(QLatin1String("7a36226d")));
    result.sequence = hiddenSequence != 0 ? hiddenSequence : integerOf(object.value(QLatin1String("seq")));
    const QJsonValue data = object.contains(QLatin1String("730c560e")) ? object.value(QLatin1String("730c560e"))
                                                                        : object.value(QLatin1String("content"));
    if (data.isString())
        result.encoded = data.toString();
    return result;
}

std::optional<QString> PollReply::decoded() const
{
    if (encoded.isNull())
        return std::nullopt;
    bool ok = false;
    const QString text = urlEncode::decodePerRequirement(encoded, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> PollReply::fileData(const std::optional<QJsonValue> &reply)
{
    const auto read = PollReply::read(reply);
    if (!read || read->kind != Kind::File)
        return std::nullopt;
    return read->decoded();
}
