#pragma once

#include "common/utility/FileListHandler.h"

// A listing or search line of the storage engine, with its keys.
class VornFileListHandler : public FileListHandler {
public:
    VornFileListHandler() : FileListHandler(Flavour::Vorn) {}
};
