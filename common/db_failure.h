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

// The lead line, a line break, and the library's text (its bytes made valid UTF-8).
std::string DbFailureText(const db::Error& e, DbFailure during = DbFailure::Other);

// The text shown for any error: for a database error DbFailureText; what() of any other
// std::exception; else a fixed text.
std::string ErrorText(std::exception_ptr e);

} // namespace voriz
