#include "categories/MyExtensions.h"

#include "platform/KeyedArchive.h"

#include <QFileInfo>
#include <QtGlobal>

bool writeToArchivedFile(const QVariantList &list, const QString &path, const QString &key)
{
    if (path.isEmpty() || key.isEmpty()) {
        qWarning("Archived list not written: no %s given", path.isEmpty() ? "path" : "key");
        return false;
    }
    QString error;
    if (!KeyedArchive::write(path, {{key, list}}, &error)) {
        qWarning("Archived list not written to %s: %s", qPrintable(path), qPrintable(error));
        return false;
    }
    return true;
}

std::optional<QVariantList> initWithContentsOfArchivedFile(const QString &path, const QString &key)
{
    // A list that was never written is no fault worth a log line.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    QString error;
    const auto top = KeyedArchive::read(path, &error);
    if (!top) {
        qWarning("Archived list not read from %s: %s", qPrintable(path), qPrintable(error));
        return std::nullopt;
    }
    const QVariant value = top->value(key);
    if (!value.isValid())
        return QVariantList();
    if (value.metaType().id() != QMetaType::QVariantList) {
        qWarning("Archived list not read from %s: \"%s\" holds a %s, not a list", qPrintable(path),
                 qPrintable(key), value.typeName());
        return std::nullopt;
    }
    return value.toList();
}

void enqueueObject(QVariantList &list, const QVariant &element)
{
    list.append(element);
}

QVariant dequeueObject(QVariantList &list)
{
    if (list.isEmpty())
        return {};
    return list.takeFirst();
}
