#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The console's view of this computer's folders, one level per request: the top level (the
// profile's default folders and the mounted volumes), any folder below it, and the volumes to
// choose a local backup drive from. Folders are read with the profile's user's rights, so the
// console sees only what that user may list. Web-socket flow: lists of dictionaries; polling
// flow: item lines ended by CR LF. At most 1,001 entries per request.
class ConsoleTreeView {
public:
    struct Context {
        QString profile;
        QString account;
        bool pollingFlow = false;
        // The console pages connected, for the trace.
        qint64 browsers = 0;
    };
    static constexpr int kEntryLimit = 1001;

    ConsoleTreeView() = delete;

    // "&", quotation mark, apostrophe, ">" and "<" as XML entities, in that order.
    static QString xmlEscapeCharacters(const QString &text);
    // Documents, Music, Pictures, Desktop and Library of the profile's home folder.
    static QVariantList defaultEntries(const Context &context);
    // A "treeview" request: "name" "root" or a folder path.
    static QVariant treeViewRequested(const Context &context, const QVariantMap &request);
    // The volumes for a local backup drive ("name" "lroot").
    static QVariant volumeList(const Context &context);
};
