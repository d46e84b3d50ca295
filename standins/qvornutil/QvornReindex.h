#pragma once

#include "standins/qvornutil/QvornArguments.h"
#include "standins/qvornutil/QvornLineWriter.h"
#include "standins/qvornutil/QvornRun.h"

// The re-index of a local device ("--drovikdb-recreate"): walks the account's folder on the device
// ("--portable-dest"), whose first level is the computer's folder and below it the backed-up
// absolute paths, and reports one element line per regular file: fname, size, enc_name, folder_id,
// mpc, file_ver and mod_time. No link is followed.
class QvornReindex : public QvornRun {
public:
    QvornReindex(const QvornArguments &arguments, QvornLineWriter &out, QvornLineWriter &err,
                 QvornLineWriter *errLog);
    int run();

private:
    QvornLineWriter &mOut;
};
