#include "standins/qvornutil/QvornSecret.h"

#include <QByteArray>
#include <QFile>

namespace {
const QLatin1String kPrefix("QVE1");
}

QString QvornSecret::encode(const QString &plain)
{
    return kPrefix + QString::fromLatin1(plain.toUtf8().toBase64());
}

QString QvornSecret::decode(const QString &encoded)
{
    if (!encoded.startsWith(kPrefix))
        return encoded;
    const auto result = QByteArray::fromBase64Encoding(encoded.mid(kPrefix.size()).toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    return result ? QString::fromUtf8(*result) : encoded;
}

bool QvornSecret::readFile(const QString &path, bool encoded, QString *value, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QString text = QString::fromUtf8(file.readAll());
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    *value = encoded ? decode(text) : text;
    return true;
}
