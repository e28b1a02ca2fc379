#pragma once
// Taking apart the statements that attach, create or drop a database.
#include <string>
#include <string_view>
#include <vector>

namespace voriz {

struct CreateDatabaseParts {
    std::string name;       // database name, quotes removed (a doubled quote disappears)
    std::string clauses;    // one blank and the rest, double quotes turned into single
};

// "CREATE DATABASE 'name' clauses" or "CREATE SCHEMA 'name' clauses". false when the
// name's closing quote is missing.
bool ParseCreateDatabase(std::string_view statement, CreateDatabaseParts& out);

struct ConnectParts {
    std::string name;
    std::vector<std::string> params;   // "USER_NAME=...", "PASSWORD=...", ...
};

// "CONNECT name [USER u] [PASSWORD p] [ROLE r] [CACHE n]". false when a quoted name has no
// closing quote.
bool ParseConnect(std::string_view statement, ConnectParts& out);

// Does the statement begin with one of the database statements (letter case, and the blanks
// between the words, as the interactive SQL tool takes them)?
enum class DatabaseStatement { None, Drop, Create, Connect };
DatabaseStatement DatabaseStatementOf(std::string_view statement);

} // namespace voriz
