#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>

// Every file below a folder, hidden ones too and links left out, by its path relative to the
// folder: two trees compare equal when they hold the same files with the same values.
class FileTree {
public:
    using ValueOf = std::function<QByteArray(const QString &path)>;
    static QMap<QString, QByteArray> below(const QString &folder, const ValueOf &valueOf);
};
