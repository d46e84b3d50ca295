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
    // The folder itself (as ".") and every folder below it, links left out, each as its
    // permission bits and modification time ("0750 1620000000250", milliseconds).
    static QMap<QString, QString> folders(const QString &folder);
    // Sets a folder's modification time, milliseconds since 1970; false when it cannot.
    static bool setFolderTime(const QString &folder, qint64 mtimeMs);
};
