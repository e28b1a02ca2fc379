// The error type of the layer and the checks that throw it.
#include "db/db_internal.h"

namespace voriz::db {

Error::Error(const std::string& message, long sqlCode, long gdsCode)
    : std::runtime_error(message), sqlCode_(sqlCode), gdsCode_(gdsCode)
{
}

Error Error::FromStatus(const ISC_STATUS* status)
{
    std::string msg;
    const ISC_STATUS* p = status;
    char buf[1024];
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!msg.empty())
            msg += '\n';
        msg += buf;
    }
    if (msg.empty())
        msg = "Unknown database error";
    return Error(msg, static_cast<long>(isc_sqlcode(status)), static_cast<long>(status[1]));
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
    return sql.size() <= 0xFFFF ? static_cast<unsigned short>(sql.size()) : 0;
}

}  // namespace voriz::db
