#pragma once

#include <QByteArray>
#include <QString>

// The device's storage: a folder whose tree the WebDAV paths name. A path is taken only when it
// is absolute, holds no "." or ".." segment and reaches its target through real folders (a link
// on the way or at the end is refused), so nothing outside the folder is ever read or written.
class WebDavStore {
public:
    explicit WebDavStore(QString root);

    struct Answer {
        int status = 500;
        QByteArray body;
        QByteArray contentType;
    };

    Answer put(const QString &path, const QByteArray &body);
    Answer mkcol(const QString &path);
    Answer get(const QString &path);
    Answer remove(const QString &path);
    // Depth 0 or 1; a 207 multi-status of the path and, at depth 1, its entries.
    Answer propfind(const QString &path, int depth);

    // The folder path of a request path; empty when the path is refused.
    QString localPath(const QString &path) const;

private:
    QString mRoot;
};
