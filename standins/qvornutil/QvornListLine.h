#pragma once

#include <QString>

// One line of an engine input list, in one of its three forms:
//   plain  "/path"
//   dedup  "/path:checksum$mtime$size$fileSeekId$folderSeekId$fullPathSeekId" (dates in seconds
//          since 1970 and sizes in bytes, both zero-padded to 20 digits)
//   link   a dedup line, "27α/ß20", then "target$targetVersion$repository$hasRepository"
struct QvornListLine {
    enum class Kind { Plain, Dedup, Link };
    Kind kind = Kind::Plain;
    QString path;
    QString checksum;
    qint64 mtimeSeconds = 0;
    qint64 size = 0;
    QString fileSeekId;
    QString folderSeekId;
    QString fullPathSeekId;
    QString dedupPart; // the dedup form of the line, as a failed link reports it
    QString linkTarget;
    int linkTargetVersion = 0;
    QString linkRepository;

    static const QString kLinkSeparator;
    static QvornListLine parse(const QString &line);
    // The error-line name of a dedup file: "path$$$fullPathSeekId$$$checksum"; the path alone
    // for a plain line.
    QString errorName() const;
};
