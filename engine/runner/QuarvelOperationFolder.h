#pragma once

#include "common/platform/Result.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QString>

#include <optional>

// Folders of an operation that the root engine empties and makes again inside places its users
// can write (the operation folder under the profile's home, the account's Time Machine working
// folder). Paths are walked from the root one component at a time: a symbolic link is followed
// only where nobody but root could have put it (in a root-owned folder that no one else may
// write); anywhere else it ends the walk. Contents are removed without following any link in
// them, so a link planted in the folder can never send the removal elsewhere.
class QuarvelOperationFolder {
public:
    using Owner = QuarvelOperationFileAccess::Owner;

    QuarvelOperationFolder() = delete;

    // Removes the folder with its content and makes it again, empty, with its missing parents.
    // Made folders are 0700; missing parents go to `parentsOwner`, the folder to `folderOwner`
    // (the engine keeps what has no owner). The folder's parent is set to 0700 as well when it
    // belongs to the engine or to `parentsOwner`. The reason when a component is a link someone
    // else could have placed, or the system refuses.
    static Result<bool> recreate(const QString &folder, const std::optional<Owner> &parentsOwner,
                                 const std::optional<Owner> &folderOwner);
    // Makes the folder (and missing parents) when it is not there; an existing folder is kept. The
    // reason when a component is a link someone else could have placed, or the system refuses.
    static Result<bool> make(const QString &folder, const std::optional<Owner> &owner);
    // The folder "<runsRoot>/<uid>/<account>/<name>/" of a profile's runs: a machine-wide place
    // where root writes what a run needs, outside every folder a user may rename. Empty when the
    // account or the name is not one path component.
    static QString runFolderPath(const QString &runsRoot, const Owner &user, const QString &account,
                                 const QString &name);
    // The run folder of the profile's user below "EngineRunFolderPath"; empty for a profile the
    // machine does not know.
    static QString runFolderForProfile(const QString &profile, const QString &account, const QString &name);
    // The same for the profile's user known already; empty without one.
    static QString runFolderForOwner(const std::optional<Owner> &user, const QString &account,
                                     const QString &name);
    // Empties and makes again a run folder: every folder on its way is root's and none may be
    // changed by others (a sticky folder such as /tmp passes: only root may rename root's
    // entries there); missing ones are made. The run folder and what is made on its way are root's
    // 0711: the run's user reaches the files made for it and cannot list, add or rename anything.
    // The reason when a folder on the way may be changed by others or the system refuses.
    static Result<bool> recreateRunFolder(const QString &folder);
    // Removes the folder and everything in it; true when nothing is left at the path, else the
    // reason.
    static Result<bool> removeTree(const QString &folder);
    // The same for a folder of a user's (walked with that user's identity): the way to its parent
    // holds no link at all and needs no more than the right to pass through the folders above it.
    static Result<bool> removeTreeWithoutLinks(const QString &folder);
};
