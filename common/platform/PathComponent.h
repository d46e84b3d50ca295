#pragma once

#include <QString>

// True when the name names exactly one entry of a folder: not empty, not "." or "..", with no "/"
// and no NUL. Names from outside (accounts, devices, keys) that go into root's paths pass this
// first, so none of them can step out of the folder it is joined to.
bool isOnePathComponent(const QString &name);
