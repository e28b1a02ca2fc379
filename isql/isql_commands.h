#pragma once
// Recognition of the interactive-SQL commands and of the kind of a DDL statement.
#include "isql/isql_events.h"

#include <string>
#include <string_view>

namespace voriz {

enum TISQLCommand {
    icInput = 0,
    icOutput = 1,
    icCount = 2,
    icEcho = 3,
    icList = 4,
    icNames = 5,
    icPlan = 6,
    icStats = 7,
    icTime = 8,
    icNone = 9,
    icIgnored = 10,
    icDialect = 11,
    icAutoDDL = 12,
    // An isql setting that changes what the statements after it do (SET PLANONLY,
    // SET BULK_INSERT): not carried out, the script is refused.
    icUnsupported = 13,
};

struct ISQLCommandInfo {
    TISQLCommand code = icNone;
    bool onOff = true;          // icCount .. icTime, icAutoDDL
    std::string text;           // icInput / icOutput file name, icNames character set,
                                // icUnsupported the command
    int dialect = 0;            // icDialect
};

// Classifies a statement (code-page bytes). Blanks between the words count as one, as in
// isql. Besides the commands above, isql's display settings (SET BAIL, BLOBDISPLAY, HEADING,
// WIDTH, WARNINGS / WNG, STATS, ROWCOUNT, ... in the abbreviations isql takes) are icIgnored.
// Throws EConvertError for a "SET SQL DIALECT" argument that is not a decimal integer.
ISQLCommandInfo ClassifyISQLCommand(std::string_view statement);

// U with as many leading characters removed as command has, plus one: true when the rest
// begins with "ON", false with "OFF", true otherwise.
bool ParseOnOff(std::string_view upper, std::string_view command);

// U trimmed, its first 16 characters removed, the rest read as a decimal integer.
int ParseDialectNumber(std::string_view upper);

// Reads a decimal integer as the number reader does (blanks around allowed, optional
// sign); throws EConvertError "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);

struct DDLKind {
    TSQLEvent event = evOtherDDL;
    TSQLSubEvent sub = subNone;
};

// Kind of a DDL statement from its first line.
DDLKind ClassifyDDL(std::string_view statement);

} // namespace voriz
