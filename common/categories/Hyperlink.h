#pragma once

#include <QString>
#include <QUrl>

// NSAttributedString(Hyperlink): link-styled texts as Qt rich text.

// The text as a link-styled span (blue, single underline).
QString hyperlinkFromString(const QString &text);
// The whole text a link to the URL (its full encoded form), in blue; for a label that opens
// external links.
QString hyperlinkFromStringWithURL(const QString &text, const QUrl &url);
