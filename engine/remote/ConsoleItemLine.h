#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// Item lines of the console and of parent accounts: one XML element per line whose attributes
// form the item ("type", "key", "value", "id", ...). Values are read with their entities resolved.
namespace ConsoleItemLine {

// The attributes of the first element of the line; nothing when it holds no element. A line with
// a document type or an entity reference gives nothing, and `refused`, when given, says why.
std::optional<QVariantMap> attributes(const QString &line, QString *refused = nullptr);
// The attributes of the first element of the line that has any (a wrapping element without
// attributes is passed over); nothing when no element of the line has one, or as above.
std::optional<QVariantMap> firstAttributed(const QString &line, QString *refused = nullptr);
// The value of the first element's attribute `name` (any case) as written, entities resolved but
// line breaks kept (an XML reader turns them into blanks); nothing when the element has none.
std::optional<QString> rawAttribute(const QString &xml, const QString &name);
enum class Pick { FirstElement, FirstWithAttributes };
// Every non-empty CR LF (or LF) line of the text that holds an element (picked as `pick` says);
// `unread` hears each non-empty line that gives none.
QList<QVariantMap> items(const QString &text, Pick pick = Pick::FirstElement,
                         const std::function<void(const QString &)> &unread = {});

} // namespace ConsoleItemLine
