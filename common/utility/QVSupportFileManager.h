#pragma once

#include <QString>
#include <QVariant>

#include <mutex>

// The windowed application's numbered files and folders (numbers 0-128): each number names a
// configuration key whose value becomes a path, filled with the signed-in account's name or a
// chosen drive. The engine numbers the same keys differently (its own catalogue); only the key
// names are shared between applications.
class QVSupportFileManager {
public:
    static QVSupportFileManager *idFileManager();

    QVSupportFileManager(const QVSupportFileManager &) = delete;
    QVSupportFileManager &operator=(const QVSupportFileManager &) = delete;

    // "" for numbers without a key (96, 97) and outside 0-128.
    QString pathForApplicationFile(int number) const;

    // A null name changes nothing.
    void setQuarvelUserName(const QString &name);
    QString quarvelUserName() const;
    void setUserName(const QString &name);

    // `isChanged` (may be null) tells whether the drive differs from the one kept before.
    void setDestinationDrive(const QString &drive, bool *isChanged);
    QString destinationDrive() const;
    void setLocalRestoreDestinationDrive(const QString &drive, bool *isChanged);
    QString restoreDestinationDrive() const;

    QString applicationName() const;
    bool isQuarvelApplication() const;
    // The value stored under the key in the last sign-in details (number 52); "" when the file
    // or the value is missing.
    QVariant loginDetailForKey(const QString &key) const;

private:
    QVSupportFileManager() = default;

    // The main thread writes the names and drives while worker threads build paths.
    mutable std::mutex mMutex;
    QString gQuarvelUserName = QStringLiteral("");
    QString guserName = QStringLiteral("");
    QString gDestinationDrive = QStringLiteral("");
    QString gLocalRestoreDestinationDrive = QStringLiteral("");
};
