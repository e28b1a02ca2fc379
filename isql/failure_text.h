#pragma once
// The texts with which a caller shows an interpreter failure: the numbered message's
// summary and the detail text chosen by the failure's kind.
#include "isql/isql_exception.h"

#include <string>

namespace voriz {

// Detail text of the numbered message for an interpreter failure (UTF-8, "\r\n" between
// the message and its subject line):
//   fkSetup, fkParse, fkStatistics                      the message
//   fkDialect                                           "%s\r\nInvalid client dialect %s"
//   fkInputFile                                         "%s\r\nUnable to open file %s"
//   fkCreateDatabase, fkConnect                         "%s\r\nDatabase: %s"
//   fkStatement, fkCommit, fkRollback, fkDDL, fkDML, fkSelect  "%s\r\nStatement: %s"
// followed, when the failure has a script line, by "\r\n" and IsqlFailurePlace(e).
std::string IsqlFailureDetail(const EISQLException& e);

// "File: <name>, line <n>" (or "Script line <n>" for a script that is not a file); empty
// when the failure has no script line.
std::string IsqlFailurePlace(const EISQLException& e);

// The first line for the operator (Japanese): the failure's own Lead, else what the kind of
// failure says (a statement that failed, a database that could not be opened, ...).
std::string IsqlFailureLead(const EISQLException& e);

// What the windows and the log show of a failure: the first line, "\r\n", the detail.
std::string IsqlFailureShown(const EISQLException& e);

// Summary of the message number used for interpreter failures: 48 "SQL Error",
// 61 "Error occured opening file."; other numbers give "Message <n>".
std::string IsqlFailureSummary(int failureCode);

} // namespace voriz
