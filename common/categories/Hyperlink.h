#pragma once

#include <QString>

// The text as a link-styled span (blue, single underline), as rich text.
QString hyperlinkFromString(const QString &text);
