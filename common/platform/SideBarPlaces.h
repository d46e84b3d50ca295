#pragma once

#include "common/platform/Result.h"

#include <QByteArray>
#include <QString>

// The file managers' side-bar entries shown under a name: GTK's bookmarks file (Files, Nemo, Caja,
// Thunar) and KDE's places file (Dolphin). Each file is read and written whole, never through a
// link, and only when it changes, so removing twice is the same as once; every other entry stays
// as it was.
class SideBarPlaces {
public:
    struct Files {
        QString gtkBookmarks; // $XDG_CONFIG_HOME/gtk-3.0/bookmarks
        QString kdePlaces;    // $XDG_DATA_HOME/user-places.xbel
    };
    static Files defaultFiles();

    SideBarPlaces() : SideBarPlaces(defaultFiles()) {}
    explicit SideBarPlaces(Files files) : mFiles(std::move(files)) {}

    // Removes every entry shown under the name; true when a file changed.
    Result<bool> removeNamed(const QString &displayName) const;

    // The edits on a file's text; nullopt when nothing changes (GTK) or the text is not a places file (KDE).
    static std::optional<QByteArray> gtkRemoved(const QByteArray &text, const QString &name);
    static Result<std::optional<QByteArray>> kdeRemoved(const QByteArray &text, const QString &name);

private:
    Files mFiles;
};
