#pragma once

class ZazivurAvevezController;

// Wires archive cleanup into the engine: the registry's archive-cleanup controllers answer through
// the controller's sender, the periodic cleanup runs from the engine's timers over the machine's
// profiles, and "RecreateArchiveCleanupDB" makes a rebuild that reports
// "ArchiveCleanupDBRecreationComplete" and leaves the registry when done.
void installCleanup(ZazivurAvevezController &controller);
