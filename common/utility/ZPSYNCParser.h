#pragma once

#include <QStringList>
#include <QStringView>

class DataHandler;

// Turns one output line of the transfer engine into key/value pairs for a record.
//
// Two line forms: a bracketed line ("[v1][v2]...[last"), whose fields are named by the column
// list of the caller's output type, and an element line (<item key="value" .../>), whose
// attributes name themselves. Positions and lengths are UTF-16 units.
//
// The windowed application and the engine/monitor differ slightly (MainBundle::application()
// decides): the engine and the monitor read type 0 with the ten-column transfer list, read
// type 8 as the old search list, have no type 9, and parse a line that carries an element
// after some other text from its first "<".
//
// Stateless apart from the column lists, which are built once; safe to call from any thread
// as long as each caller uses its own record.
class ZPSYNCParser {
public:
    ZPSYNCParser() = delete;

    // 0 a record was parsed, -1 the line is too short or has too few fields (or the type has
    // no column list), -2 the line is no record line. The record is cleared first in every case.
    static int ParseLineStr(QStringView line, DataHandler *handler, int columnOption);

    // The bracketed form; 0, or -1 with nothing delivered.
    static int FlatParseStringData(QStringView line, DataHandler *handler, const QStringList &columnList);
    // The element form; always 0.
    static int xmlParseStringData(QStringView line, DataHandler *handler);

    // The column list of an output type for the running application; empty when it has none.
    static const QStringList &HeadderForType(int type);

    // Where the attribute segment starting at `from` ends: the position after its separating
    // blank, the position of the closing ">" of "/>", 0 when `from` sits on ">" or "/>", the
    // line length plus one when the line ends first, -1 when `from` is at or past the end.
    static qsizetype LocateNextDataLocation(QStringView line, qsizetype from);
    // Splits a segment such as `key="value" ` into its key and its raw (still encoded) value.
    // False when the segment holds no "=" or is too short to hold the quotes around a value.
    static bool ExtractData(QStringView segment, QStringView *key, QStringView *value);
};
