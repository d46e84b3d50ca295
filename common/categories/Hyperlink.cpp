#include "categories/Hyperlink.h"

QString hyperlinkFromString(const QString &text)
{
    return QStringLiteral("<span style=\"color:#0000ee; text-decoration:underline;\">%1</span>")
        .arg(text.toHtmlEscaped());
}
