#pragma once

class ZazivurAvevezController;

// The engine's parts wired to its controller: the operation coordinator, the managers and list
// creators of backups and restores, the enumerations' view and the handlers of the binding
// messages. The controller's start-up runs it (setPartsInstaller) before its message server
// listens.
void installEngineParts(ZazivurAvevezController &controller);
