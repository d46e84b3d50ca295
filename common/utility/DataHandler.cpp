#include "common/utility/DataHandler.h"

DataHandler::~DataHandler() = default;
