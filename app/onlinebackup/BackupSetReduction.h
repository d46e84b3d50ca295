#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The saved backup set holds only what the set chooser shows. A selected folder that holds an entry
// the chooser hides (the restore's default folder, which a restore fills with copies of backed-up
// files) is saved as the entries the chooser shows in it, down to the hidden one; a selected path at
// or below a hidden one is dropped. Paths in root form.
class BackupSetReduction {
public:
    BackupSetReduction() = delete;

    // `shown(folder)`: the full paths the chooser lists in the folder.
    static QSet<QString> reduce(const QSet<QString> &set, const QStringList &hidden,
                                const std::function<QStringList(const QString &folder)> &shown);
};
