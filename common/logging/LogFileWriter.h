#pragma once

#include <QString>

// How writeToFile treats the file: Append adds the text at its end (creating a missing file in
// one atomic step); Replace puts a file holding just the text in its place atomically, even for
// an empty text (how a log is emptied).
enum class WriteMode { Append, Replace };

// Every log write of the process goes through here (the twin loggers' too), so log files are always created
// owner-only (0600) and never written through a symbolic link: a link in a log's place is reported once and
// left alone. Nothing happens for a null path or, when appending, a null or empty text; failures are silent
// to the documented callers. True when the text landed.
bool writeToFile(const QString &path, const QString &text, WriteMode mode = WriteMode::Append);
// Opens the file for appending and reading and closes it again (creates it empty); 0 on success.
int flushFileData(const char *path);
// The file's first byte, EOF for an empty file, 0 when it cannot be opened.
int readFile(const char *path);
