#pragma once

#include "utility/DataHandler.h"

#include <QString>

// One line of a restore search's engine output (an rsync-style listing: perm, size, mod_time,
// fname; or the bracketed search lines), filled by the output-line parser by field name. Every
// field is absent (a null string) until set.
class QuarvelRestoreSearchData : public DataHandler {
public:
    // Empties every field but the permissions, which the parser always sends.
    void ClearData() override;
    // Sets the field whose name is the key; other keys change nothing.
    void Data(QStringView value, QStringView key) override;

    QString ModifiedTime() const { return mod_time; }
    void SetModifiedTime(const QString &value) { mod_time = value; }
    QString FileSize() const { return size; }
    void SetFileSize(const QString &value) { size = value; }
    QString FileVersion() const { return file_ver; }
    void SetFileVersion(const QString &value) { file_ver = value; }
    QString InTrash() const { return in_trash; }
    void SetInTrash(const QString &value) { in_trash = value; }
    QString FilePath() const { return fname; }
    void SetFilePath(const QString &value) { fname = value; }
    // "D" marks a folder.
    QString resType() const { return restype; }
    void setResType(const QString &value) { restype = value; }
    // Begins with "d" for a folder.
    QString Permissions() const { return perm; }
    void SetPermissions(const QString &value) { perm = value; }

private:
    QString mod_time;
    QString size;
    QString file_ver;
    QString in_trash;
    QString fname;
    QString restype;
    QString perm;
};
