// The error type of the layer and the checks that throw it.
#include "db/db_internal.h"

namespace voriz::db {

// Turns the client library's status vectors into Error exceptions and holds the state checks that
// guard the use of a handle. Check tests a vector and throws what FromStatus builds from it: the
// message text, the SQL code, the first server code and a list of codes with their arguments. The
// Need overloads refuse moved-from objects, and the checks after them refuse a missing connection
// or transaction.
Error::Error(const std::string& message, long sqlCode, long gdsCode)
    : std::runtime_error(message), sqlCode_(sqlCode), gdsCode_(gdsCode)
{
}

Error Error::FromStatus(const ISC_STATUS* status)
{
    std::string msg;
    const ISC_STATUS* p = status;
    char buf[1024];
    // fb_interpret moves p on to the next message and returns 0 after the last, so a chain of
    // messages becomes one text with a line for each. status itself stays put for the reads below.
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!msg.empty())
            msg += '\n';
        msg += buf;
    }
    if (msg.empty())
        msg = "Unknown database error";
    Error e(msg, static_cast<long>(isc_sqlcode(status)), static_cast<long>(status[1]));
    // The codes and their arguments, for a caller that says in its own words what failed.
    for (const ISC_STATUS* s = status; *s != isc_arg_end;) {
        // Each entry is a kind followed by its value, so every case must step over exactly its own
        // slots; otherwise a value would be taken for a kind and the end mark could be missed.
        const ISC_STATUS kind = *s++;
        switch (kind) {
        case isc_arg_gds:
            e.status_.push_back({static_cast<long>(*s++), {}});
            break;
        case isc_arg_string:
        case isc_arg_interpreted: {
            const char* text = reinterpret_cast<const char*>(*s++);
            // An argument belongs to the code before it; one that comes ahead of any code is
            // stepped over and dropped.
            if (!e.status_.empty())
                e.status_.back().args.push_back(text ? text : "");
            break;
        }
        case isc_arg_cstring: {
            // This kind takes two slots, a length and a pointer, and its text need not end in NUL.
            const auto length = static_cast<size_t>(*s++);
            const char* text = reinterpret_cast<const char*>(*s++);
            if (!e.status_.empty())
                e.status_.back().args.push_back(text ? std::string(text, length) : std::string());
            break;
        }
        case isc_arg_number:
            if (!e.status_.empty())
                e.status_.back().args.push_back(std::to_string(*s));
            ++s;
            break;
        default:
            ++s;   // the SQL state, a system error code, a warning's parts: not needed
            break;
        }
    }
    return e;
}

void Check(const ISC_STATUS* status)
{
    if (status[0] == 1 && status[1] != 0)
        throw Error::FromStatus(status);
}

DatabaseImpl& Need(const std::unique_ptr<DatabaseImpl>& d)
{
    if (!d) throw Error("Database object is empty (moved from)");
    return *d;
}

TransactionImpl& Need(const std::unique_ptr<TransactionImpl>& d)
{
    if (!d) throw Error("Transaction object is empty (moved from)");
    return *d;
}

StatementImpl& Need(const std::unique_ptr<StatementImpl>& d)
{
    if (!d) throw Error("Statement object is empty (moved from)");
    return *d;
}

void NeedConnected(const DatabaseImpl& d)
{
    if (!d.h)
        throw Error("Database is not connected");
}

void NeedActive(const TransactionImpl& t)
{
    if (!t.h)
        throw Error("Transaction is not active");
}

void NeedConnectedAndActive(const StatementImpl& s)
{
    if (!s.db || !s.db->h)
        throw Error("Database is not connected");
    if (!s.tr || !s.tr->h)
        throw Error("Transaction is not active");
}

unsigned short StatementLength(const std::string& sql)
{
    if (sql.find('\0') != std::string::npos)
        throw Error("SQL statement holds a NUL byte at offset " +
                    std::to_string(sql.find('\0')) + "; it was not sent to the server");
    // 65535 bytes are passed as 65535 and 65536 as 0; a plain cast would turn 65537 into 1.
    return sql.size() <= 0xFFFF ? static_cast<unsigned short>(sql.size()) : 0;
}

}  // namespace voriz::db
