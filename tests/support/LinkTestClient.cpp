#include "tests/support/LinkTestClient.h"

#include "tests/support/LinkFrame.h"

#include <QHostAddress>

bool LinkTestClient::connectToEngine(quint16 port, int milliseconds)
{
    mSocket.connectToHost(QHostAddress::LocalHost, port);
    return mSocket.waitForConnected(milliseconds);
}

bool LinkTestClient::adopt(int descriptor)
{
    return descriptor >= 0 && mSocket.setSocketDescriptor(descriptor);
}

void LinkTestClient::send(const QString &type, const QVariantMap &data)
{
    mSocket.write(LinkFrame::encode(type, data));
    mSocket.flush();
}

QList<QVariantMap> LinkTestClient::messages()
{
    if (mSocket.isOpen())
        mReceived += mSocket.readAll();
    mMessages << LinkFrame::takeWhole(mReceived);
    return mMessages;
}

bool LinkTestClient::takeMarker(const QVariantMap &marker)
{
    messages();
    return mMessages.removeOne(marker);
}

QVariantMap LinkTestClient::progress(int type)
{
    for (const QVariantMap &message : messages())
        if (message.value(QStringLiteral("type")) == QLatin1String("operationProgress") &&
            message.value(QStringLiteral("progressType")).toInt() == type)
            return message;
    return {};
}
