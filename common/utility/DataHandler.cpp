#include "utility/DataHandler.h"

DataHandler::~DataHandler() = default;
