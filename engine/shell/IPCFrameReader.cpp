#include "engine/shell/IPCFrameReader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace {

// The values of a JSON text, near enough for a bound: every opening bracket and separator outside
// strings begins one.
qint64 valueCount(const QByteArray &body)
{
    qint64 count = 1;
    bool inString = false;
    for (const char *at = body.constData(), *end = at + body.size(); at < end; ++at) {
        const char c = *at;
        if (inString) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ',' || c == '[' || c == '{') {
            ++count;
        }
    }
    return count;
}

} // namespace

void IPCFrameReader::append(const QByteArray &bytes)
{
    if (mFailure.status == Status::NeedMore)
        mBuffer += bytes;
}

IPCFrameReader::Frame IPCFrameReader::next()
{
    if (mFailure.status != Status::NeedMore)
        return mFailure;
    if (mBuffer.size() < 8)
        return {};
    const quint64 length = qFromLittleEndian<quint64>(mBuffer.constData());
    const auto fail = [this](Status status, quint64 announced) {
        mFailure.status = status;
        mFailure.length = announced;
        mBuffer.clear();
        return mFailure;
    };
    if (length == 0 || length > kMaxFrameLength)
        return fail(Status::BadLength, length);
    if (quint64(mBuffer.size()) - 8 < length)
        return {};
    const QByteArray body = mBuffer.mid(8, qsizetype(length));
    mBuffer.remove(0, 8 + qsizetype(length));
    // A large frame would otherwise leave its room held by an idle connection.
    if (mBuffer.isEmpty())
        mBuffer = QByteArray();

    if (valueCount(body) > kMaxValues)
        return fail(Status::TooManyValues, length);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fail(Status::NotAnObject, length);
    const QJsonObject object = document.object();
    Frame frame;
    frame.status = Status::Message;
    frame.length = length;
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (type.isString())
        frame.type = type.toString();
    frame.data = object.value(QStringLiteral("data")).toVariant();
    return frame;
}
