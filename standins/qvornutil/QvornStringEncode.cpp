#include "standins/qvornutil/QvornStringEncode.h"

#include "standins/qvornutil/QvornSecret.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <optional>

namespace {

const qsizetype kPrefixLength = 10;
const qsizetype kLengthDigits = 10;

std::optional<QByteArray> fromBase64(const QByteArray &text)
{
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

} // namespace

QString QvornStringEncode::prefix()
{
    return QStringLiteral("Q7vR2nE8kT");
}

bool QvornStringEncode::decode(const QString &input, QString *plain, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (input.size() <= kPrefixLength || input.left(kPrefixLength) != prefix())
        return fail(QStringLiteral("the text does not carry the expected prefix"));
    const auto once = fromBase64(input.mid(kPrefixLength).toLatin1());
    const auto twice = once ? fromBase64(*once) : std::nullopt;
    if (!twice)
        return fail(QStringLiteral("the text is not in the encoded form"));
    const QString header = QString::fromUtf8(*twice);
    bool padOk = false;
    bool lengthOk = false;
    const int pad = header.left(1).toInt(&padOk);
    const qsizetype length = header.mid(1, kLengthDigits).toLongLong(&lengthOk);
    if (!padOk || !lengthOk || pad < 1 || pad > 4 || length < 1 ||
        header.size() != 1 + kLengthDigits + length + pad ||
        header.right(pad) != QString(pad, QLatin1Char('#')))
        return fail(QStringLiteral("the encoded text is malformed"));
    *plain = header.mid(1 + kLengthDigits, length);
    return true;
}

int QvornStringEncode::run(const QString &input, const QString &outFile)
{
    QString plain;
    QString error;
    if (outFile.isEmpty())
        error = QStringLiteral("--out-file is required");
    else if (decode(input, &plain, &error)) {
        QSaveFile file(outFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            file.write(QvornSecret::encode(plain).toUtf8());
            if (file.commit())
                return 0;
        }
        error = QStringLiteral("cannot write %1: %2").arg(outFile, file.errorString());
    }
    std::fprintf(stderr, "qvorn: string-encode: %s\n", qPrintable(error));
    return 1;
}
