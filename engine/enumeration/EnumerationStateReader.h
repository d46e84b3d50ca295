#pragma once

class UserDS;

// Lets the registry answer what the lists and the shell ask of a profile's running enumeration:
// whether it enumerates, its sync check and its checksum work.
void installEnumerationStateReader(UserDS &registry);
