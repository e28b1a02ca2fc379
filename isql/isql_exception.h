#pragma once
// The interpreter's exception and the kinds of failure it reports.
#include <stdexcept>
#include <string>

namespace voriz {

enum TFailureKind {
    fkSetup = 0,
    fkDialect = 1,
    fkInputFile = 2,
    fkParse = 3,
    fkCreateDatabase = 4,
    fkConnect = 5,
    fkStatement = 6,
    fkCommit = 7,
    fkRollback = 8,
    fkDDL = 9,
    fkDML = 10,
    fkSelect = 11,
    fkStatistics = 12,
};

// Message numbers of the numbered message window used for interpreter failures.
constexpr int kIsqlSqlError = 48;        // "SQL Error"
constexpr int kIsqlFileError = 61;       // "Error occured opening file."

// Message and subject are UTF-8 text for showing; a password of a CONNECT or CREATE
// DATABASE statement in the subject is already masked.
class EISQLException : public std::runtime_error {
public:
    EISQLException(int code, TFailureKind kind, const std::string& message,
                   const std::string& subject)
        : std::runtime_error(message), FailureCode(code), FailureKind(kind),
          FailureSubject(subject) {}
    EISQLException(TFailureKind kind, const std::string& message, const std::string& subject)
        : EISQLException(kIsqlSqlError, kind, message, subject) {}

    std::string Message() const { return what(); }

    int FailureCode;
    TFailureKind FailureKind;
    std::string FailureSubject;
    // Where in the script the failing statement starts: the file as shown (UTF-8, empty for
    // a script that is not a file) and its 1-based line (0 when not known).
    std::string ScriptName;
    std::size_t ScriptLine = 0;
    // What failed, in the operator's terms, as the first line of what the windows and the
    // log show (Japanese, UTF-8): set from the database error that caused the failure
    // (common/db_failure.h); empty when the kind of failure says it (IsqlFailureLead).
    std::string Lead;
};

// The number reader's error for a text that is not a decimal integer (a bad
// "SET SQL DIALECT" argument). It ends a run as it is, not as EISQLException.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const char* FailureKindName(TFailureKind kind);

} // namespace voriz
