#pragma once

#include "common/utility/DataHandler.h"

#include <QString>

// One result of a search, a restore enumeration or a listing. Each field is named by the key
// that fills it; keys match exactly, case included. Every field is absent (a null string) until
// set.
class SearchData : public DataHandler {
public:
    enum class Flavour {
        // Clearing empties every field.
        Listing,
        // A restore search's output lines: clearing keeps the permissions, which the parser
        // always sends.
        RestoreSearch,
    };

    explicit SearchData(Flavour flavour = Flavour::Listing) : mFlavour(flavour) {}

    Flavour flavour() const { return mFlavour; }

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
    // Begins with "d" for a folder.
    QString Permissions() const { return perm; }
    void SetPermissions(const QString &value) { perm = value; }
    QString FileIndex() const { return index; }
    void SetFileIndex(const QString &value) { index = value; }
    QString FilePathOld() const { return fnameold; }
    void SetFilePathOld(const QString &value) { fnameold = value; }
    QString FileFoundCount() const { return files_found; }
    void SetFileFoundCount(const QString &value) { files_found = value; }
    // "D" marks a folder.
    QString resType() const { return restype; }
    void setResType(const QString &value) { restype = value; }

private:
    Flavour mFlavour;
    QString mod_time;
    QString size;
    QString file_ver;
    QString in_trash;
    QString fname;
    QString perm;
    QString index;
    QString fnameold;
    QString files_found;
    QString restype;
};
