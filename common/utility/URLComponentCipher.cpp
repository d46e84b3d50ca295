#include "common/utility/URLComponentCipher.h"

#include "common/utility/ZPUtilityBase.h"

#include <QByteArrayList>

QString URLComponentCipher::encrypt(const QByteArray &random, const QString &value, const QString &key)
{
    const QString iv = QString::fromLatin1(random.toBase64()).left(16);
    const std::optional<QByteArray> cipher = ZPUtilityBase::AES128Operation(0, random + value.toUtf8(), key, iv);
    if (!cipher)
        return {};
    const QByteArray text = cipher->toBase64();
    QByteArrayList lines;
    for (qsizetype at = 0; at < text.size(); at += 64)
        lines << text.mid(at, 64);
    return QString::fromLatin1(lines.join("\r\n"));
}
