#pragma once

#include <QString>
#include <QStringView>

// Decodes the entities of an attribute value of the transfer engine's element lines: the five
// named XML entities and decimal or hexadecimal character references. Anything else that
// starts with "&" is kept as written.
QString stringByDecodingXMLEntities(QStringView string);
