#include "app/search/ResultsRestoreDestination.h"

#include "common/account/QVSupportFileManager.h"
#include "app/restore/RestoreDestination.h"

#include <QDir>
#include <QFileDialog>

std::optional<QString> ResultsRestoreDestination::choose(QWidget *parent, const QString &shown,
                                                         const Chooser &chooser, const Alert &alert)
{
    std::optional<QString> chosen;
    if (chooser) {
        chosen = chooser(shown);
    } else {
        const QString folder = QFileDialog::getExistingDirectory(parent, QStringLiteral("Where to Restore?"), shown);
        if (!folder.isEmpty())
            chosen = folder;
    }
    const RestoreDestination file(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::UserFolder));
    if (!chosen) {
        // A cancelled choice keeps what is shown, in the file too.
        if (!shown.isEmpty())
            file.choose(shown);
        return std::nullopt;
    }
    // The engine writes into this folder for the user: only an absolute, normalised path.
    if (QDir::isRelativePath(*chosen)) {
        if (alert)
            alert(QStringLiteral("The destination folder selected does not have write permission"));
        return std::nullopt;
    }
    const QString folder = QDir::cleanPath(*chosen);
    QString message;
    if (!file.choose(folder, &message)) {
        if (alert)
            alert(message);
        return std::nullopt;
    }
    return folder;
}
