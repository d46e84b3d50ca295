#include "common/categories/Hyperlink.h"

QString hyperlinkFromString(const QString &text)
{
    return QStringLiteral("<span style=\"color:#0000ee; text-decoration:underline;\">%1</span>")
        .arg(text.toHtmlEscaped());
}

QString hyperlinkFromStringWithURL(const QString &text, const QUrl &url)
{
    return QStringLiteral("<a href=\"%1\" style=\"color:#0000ff;\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}
