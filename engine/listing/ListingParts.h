#pragma once

class UserDS;

// Installs the listing part on the registry and the restore search: the queued listing files of
// destinations, the online and local listing updaters of backups, and the search of a drive's
// listing for local restores.
void installListingParts(UserDS &registry);
