#pragma once
// The texts of the table copy tool for one table and its rows: the INSERT statement of a
// row, the CSV header and line of a table, and the elapsed-time text of the progress
// display. Values are the bytes the source database gave (code page text, never decoded).
#include "common/utility.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace voriz {

// One value of the current source row.
struct CellValue {
    bool isNull = false;   // the field is NULL
    bool binary = false;   // bytes, not text (BLOB SUB_TYPE 0, CHARACTER SET OCTETS)
    std::string bytes;     // the field's text form (text) or its bytes (binary)
    std::string raw;       // typed values: the value in the client's layout (direct copy)
};

// A name put into SQL text: surrounding blanks removed, and enclosed in double quotes
// (inner double quotes doubled) only when it is not a plain identifier (A-Z first, then
// A-Z, 0-9, "_", "$"), so ordinary names read as before.
std::string SqlName(std::string_view name);
bool IsPlainIdentifier(std::string_view trimmedName);

// Trimmed, enclosed in single quotes, single quotes inside written twice.
std::string RenderValue(std::string_view value);
// Binary bytes as a hexadecimal binary literal: X'89504E47' (upper case, no trimming).
std::string RenderBinary(std::string_view bytes);

// "insert into " + table + " (" + names joined by "," + ") values ("
std::string BuildInsertHead(const std::string& table, const std::vector<std::string>& columns);
// Appends to out the values part and ");" of one statement: a NULL value, and a text value
// that is empty after trimming, give null; binary values their X'...' literal.
void AppendInsertValues(std::string& out, const std::vector<CellValue>& values);
std::string RenderInsertValues(const std::string& head, const std::vector<CellValue>& values);
// True when the value goes to the target as NULL in an INSERT (the rule above).
bool InsertsAsNull(const CellValue& v);

// The column names, trimmed and quoted as values, joined by ",".
std::string BuildCsvHeader(const std::vector<std::string>& columns);
// NULL gives null; every other value its rendered form ('' for an empty text).
std::string BuildCsvLine(const std::vector<CellValue>& values);

// Elapsed time "HH:MM:SS" or, with milliseconds, "HH:MM:SS:mmm" (hours not limited to
// two digits).
std::string FormatElapsed(std::uint32_t ms, bool withMs);

} // namespace voriz
