#pragma once
// What the operator reads first when a database operation fails: one Japanese line that
// says what failed (open, read, write, permission, not a database, server not reachable),
// then the client library's own text.
#include <exception>
#include <string>

namespace voriz {

namespace db {
class Error;
}

enum class DbFailure { Open, Read, Write, Permission, NotADatabase, ServerUnreachable, Other };

// The kind of a failure, from the error's codes and text. `during` is what the caller was
// doing (opening, reading, writing); it is the answer when the error itself tells no more.
DbFailure ClassifyDbFailure(const db::Error& e, DbFailure during = DbFailure::Other);

// The Japanese line for a kind of failure.
std::string DbFailureLead(DbFailure kind);

// What the server says failed, in the operator's terms, from the status vector's codes and
// their arguments: the key that is already there, the constraint and the table, the column,
// the table or column that does not exist, the row locked by another user, the file. Empty
// when the codes tell nothing the kind's line would not.
std::string ServerFailureLead(const db::Error& e);

// The Japanese first line of a database failure: ServerFailureLead, else the kind's line.
std::string DbFailureFirstLine(const db::Error& e, DbFailure during = DbFailure::Other);

// The first line, a line break, and the library's text (its bytes made valid UTF-8). A text
// of the program's own that is already Japanese stays as it is.
std::string DbFailureText(const db::Error& e, DbFailure during = DbFailure::Other);

// The text shown for any error: for a database error DbFailureText; what() of any other
// std::exception; else a fixed text.
std::string ErrorText(std::exception_ptr e);

} // namespace voriz
