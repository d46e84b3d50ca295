#pragma once

class ZazivurAvevezController;

// Makes the backup-set size trigger, turns a calculation an earlier engine left running back into
// a request (online, then local) and has the 5-s stop-transfer tick run it.
void installSizeTrigger(ZazivurAvevezController &controller);
