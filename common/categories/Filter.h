#pragma once

#include <QStringList>
#include <QVariantMap>

// Keys of a dictionary whose value is / is not the text, in the dictionary's key order.
QStringList allKeysThatContainValue(const QVariantMap &dictionary, const QString &value);
QStringList allKeysThatDoNotContainValue(const QVariantMap &dictionary, const QString &value);
