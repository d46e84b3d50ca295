#pragma once

#include <QString>

// The account's private key handed to one engine run: unscrambled from the key file into a
// session file that only the profile's user can read (0600, written whole, never through a link),
// removed when the object goes, whichever way the job ended.
class LegacyKeySessionFile {
public:
    LegacyKeySessionFile() = default;
    ~LegacyKeySessionFile();
    LegacyKeySessionFile(const LegacyKeySessionFile &) = delete;
    LegacyKeySessionFile &operator=(const LegacyKeySessionFile &) = delete;

    // "<folder>/<account>/ZPKey.txt", unscrambled; null when it cannot be read.
    static QString privateKeyValueForUser(const QString &folder, const QString &account);

    // Writes "<folder>/<account>/<yyyy-MM-dd-HH-mm-ss>_k.txt" for the profile's user; the path, or
    // empty (with a trace line) when the key cannot be read or the file not written.
    QString create(const QString &folder, const QString &account, const QString &profile);
    QString path() const { return mPath; }
    // Deletes the file now; later calls do nothing.
    void remove();

private:
    QString mPath;
};
