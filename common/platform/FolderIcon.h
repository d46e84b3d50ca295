#pragma once

#include <QString>

// A folder's own icon in the file managers: the "Icon" key of the folder's ".directory" desktop
// entry (Dolphin, Konqueror and others read it). The entry file is written whole and never
// through a link; its other lines stay.
class FolderIcon {
public:
    // True when the folder, a real folder, names the icon file afterwards.
    static bool set(const QString &folder, const QString &iconFile, QString *error = nullptr);
    // The ".directory" text with the icon set in its "[Desktop Entry]" group.
    static QByteArray withIcon(const QByteArray &entry, const QString &iconFile);
};
