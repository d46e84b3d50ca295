#pragma once

#include "common/utility/FileListHandler.h"

// A listing line with the REST-style keys.
class RestFileListHandler : public FileListHandler {
public:
    RestFileListHandler() : FileListHandler(Flavour::Rest) {}
};
