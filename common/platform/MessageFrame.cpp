#include "common/platform/MessageFrame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QtEndian>

namespace {
bool isDecimal(const QString &text)
{
    static const QRegularExpression kDecimal(QStringLiteral("\\A-?[0-9]{1,10}\\z"));
    return kDecimal.match(text).hasMatch();
}
} // namespace

Result<QByteArray> MessageFrame::encode(const QVariantList &message)
{
    if (message.size() != 4)
        return Result<QByteArray>::failure(
            QStringLiteral("a message has four elements, not %1").arg(message.size()));
    QJsonArray array;
    for (const QVariant &element : message) {
        const QJsonValue value = QJsonValue::fromVariant(element);
        if (value.isNull() || value.isUndefined())
            return Result<QByteArray>::failure(
                QStringLiteral("the message has no payload or one JSON cannot carry"));
        array.append(value);
    }
    const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (json.size() > kMaxLength)
        return Result<QByteArray>::failure(
            QStringLiteral("message of %1 bytes is over the limit").arg(json.size()));
    QByteArray frame(8, '\0');
    qToLittleEndian<quint64>(quint64(json.size()), frame.data());
    return Result<QByteArray>::success(frame + json);
}

Result<QVariantList> MessageFrame::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return Result<QVariantList>::failure(QStringLiteral("message is not a JSON array"));
    const QJsonArray array = document.array();
    if (array.size() != 4 || array.at(0).isNull() || !array.at(1).isString() || !array.at(2).isString() ||
        !array.at(3).isString() || !isDecimal(array.at(1).toString()))
        return Result<QVariantList>::failure(
            QStringLiteral("message is not [payload, type, sender, receiver]"));
    return Result<QVariantList>::success(array.toVariantList());
}

std::optional<Result<QByteArray>> MessageFrame::Reader::next()
{
    if (mBuffer.size() < 8)
        return std::nullopt;
    const quint64 length = qFromLittleEndian<quint64>(mBuffer.constData());
    if (length > quint64(kMaxLength))
        return Result<QByteArray>::failure(QStringLiteral("frame of %1 bytes is over the limit").arg(length));
    if (quint64(mBuffer.size()) < 8 + length)
        return std::nullopt;
    QByteArray json = mBuffer.mid(8, qsizetype(length));
    mBuffer.remove(0, qsizetype(8 + length));
    return Result<QByteArray>::success(std::move(json));
}
