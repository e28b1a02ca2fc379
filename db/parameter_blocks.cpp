// Database and transaction parameter blocks built from "name=value" parameter lines.
#include "db/db_internal.h"

#include "platform/settings.h"

#include <algorithm>

namespace voriz::db {

namespace {

// Turns "name=value" lines into the byte strings the client library takes for attaching to a
// database and starting a transaction. Both builders look names up with FindName and throw on an
// unknown name, so no partial block is returned. For a database the given lines go in first, then
// BuildDpbWithDefaults adds a timeout, user name and password where they are lacking. A
// transaction block is mostly bare code bytes and stays empty when no line holds an item.
enum class Kind { Text, Int, Flag };

// The kind decides how BuildDpb treats the value: Text is sent as given, Int must parse as an
// integer, and Flag is sent as 1.
struct DpbName {
    const char* name;
    unsigned char code;
    Kind kind;
};

// Names stand here in upper case and without the prefix, because FindName brings the line to that
// form before comparing; an entry written otherwise would not match.
const DpbName kDpbNames[] = {
    {"USER_NAME", isc_dpb_user_name, Kind::Text},
    {"PASSWORD", isc_dpb_password, Kind::Text},
    {"PASSWORD_ENC", isc_dpb_password_enc, Kind::Text},
    {"SQL_ROLE_NAME", isc_dpb_sql_role_name, Kind::Text},
    {"LC_CTYPE", isc_dpb_lc_ctype, Kind::Text},
    {"NUM_BUFFERS", isc_dpb_num_buffers, Kind::Int},
    {"SQL_DIALECT", isc_dpb_sql_dialect, Kind::Int},
    {"SET_DB_SQL_DIALECT", isc_dpb_set_db_sql_dialect, Kind::Int},
    {"FORCE_WRITE", isc_dpb_force_write, Kind::Int},
    {"CONNECT_TIMEOUT", isc_dpb_connect_timeout, Kind::Int},
    {"DUMMY_PACKET_INTERVAL", isc_dpb_dummy_packet_interval, Kind::Int},
    {"PAGE_SIZE", isc_dpb_page_size, Kind::Int},
    {"SWEEP_INTERVAL", isc_dpb_sweep_interval, Kind::Int},
    {"NO_RESERVE", isc_dpb_no_reserve, Kind::Int},
    {"NO_GARBAGE_COLLECT", isc_dpb_no_garbage_collect, Kind::Flag},
    {"NO_DB_TRIGGERS", isc_dpb_no_db_triggers, Kind::Flag},
};

// There is no kind here: BuildTpb tests for the one code that takes a value, so a further item
// with a value needs a branch there besides its table entry.
struct TpbName {
    const char* name;
    unsigned char code;
};

// Single-byte items, except isc_tpb_lock_timeout, which takes a value.
const TpbName kTpbNames[] = {
    {"CONSISTENCY", isc_tpb_consistency},   {"CONCURRENCY", isc_tpb_concurrency},
    {"READ_COMMITTED", isc_tpb_read_committed}, {"REC_VERSION", isc_tpb_rec_version},
    {"NO_REC_VERSION", isc_tpb_no_rec_version}, {"WAIT", isc_tpb_wait},
    {"NOWAIT", isc_tpb_nowait},             {"READ", isc_tpb_read},
    {"WRITE", isc_tpb_write},               {"NO_AUTO_UNDO", isc_tpb_no_auto_undo},
    {"IGNORE_LIMBO", isc_tpb_ignore_limbo}, {"AUTOCOMMIT", isc_tpb_autocommit},
    {"RESTART_REQUESTS", isc_tpb_restart_requests}, {"LOCK_TIMEOUT", isc_tpb_lock_timeout},
};

// The entry of the table for the name part of a line (before "=", or the whole line),
// matched without regard to case, with or without the prefix; nullptr when unknown.
template <class Entry, size_t N>
const Entry* FindName(const Entry (&table)[N], std::string_view line, std::string_view prefix)
{
    // Without "=" find returns npos and substr takes the whole line, which lets bare transaction
    // names through: " isc_tpb_NoWait " ends up as "NOWAIT".
    std::string n(TrimView(line.substr(0, line.find('='))));
    if (n.size() >= prefix.size() && IEquals(std::string_view(n).substr(0, prefix.size()), prefix))
        n.erase(0, prefix.size());
    n = Upper(n);
    for (const Entry& entry : table)
        if (n == entry.name)
            return &entry;
    return nullptr;
}

// Writes the code, the length 4 and the value with its lowest byte first, whatever the machine's
// byte order: 300 becomes 04 2C 01 00 00 after the code.
void PutInt(std::string& b, unsigned char code, int64_t v)
{
    b += static_cast<char>(code);
    b += static_cast<char>(4);
    uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// A text item; values longer than 255 bytes are cut.
void PutText(std::string& b, unsigned char code, std::string_view value)
{
    // The length has a single byte: 256 would be written as 0, and the text after it would be read
    // as further items.
    value = value.substr(0, 255);
    b += static_cast<char>(code);
    b += static_cast<char>(value.size());
    b += value;
}

// Builds the DPB; reports whether user and password were among the lines.
std::string BuildDpb(const std::vector<std::string>& lines, Credentials* cred)
{
    // The version byte must come first, and it is there even when no line adds an item.
    std::string b(1, static_cast<char>(isc_dpb_version1));
    for (const std::string& line : lines) {
        if (TrimView(line).empty())
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw Error("Invalid database parameter line (no \"=\"): " + line);
        // Only the first "=" splits the line, so a value may contain more of them. Blanks stay in
        // a text value; ParseInt64 accepts them around a number.
        std::string value = line.substr(eq + 1);
        const DpbName* found = FindName(kDpbNames, line, "ISC_DPB_");
        if (!found)
            throw Error("Unknown database parameter: " + line.substr(0, eq));
        switch (found->kind) {
        case Kind::Text:
            if (value.size() > 255)
                throw Error("Database parameter value too long: " + line.substr(0, eq));
            PutText(b, found->code, value);
            if (found->code == isc_dpb_user_name) { cred->haveUser = true; cred->user = value; }
            // Either form of password counts as given, which keeps the default password from being
            // added beside it.
            if (found->code == isc_dpb_password || found->code == isc_dpb_password_enc) {
                cred->havePassword = true;
                cred->password = value;
            }
            break;
        case Kind::Int: {
            int64_t v = 0;
            if (!ParseInt64(value, v))
                throw Error("Database parameter needs an integer value: " + line.substr(0, eq));
            PutInt(b, found->code, v);
            break;
        }
        case Kind::Flag:
            // A flag is on by being listed; whatever follows "=" is not read.
            PutInt(b, found->code, 1);
            break;
        }
    }
    return b;
}

}  // namespace

std::string BuildDpbWithDefaults(const std::vector<std::string>& lines, Credentials* cred)
{
    // This must run first: it checks the lines and sets the flags that decide on the defaults
    // below. The flags are only ever set to true, so cred should come in fresh.
    std::string b = BuildDpb(lines, cred);
    // The connection's handshake is the one wait on the server that has nothing to cancel
    // yet: the client library ends it at the bound of the waits (server_wait.h).
    if (const int bound = ServerWaitBound(); bound > 0) {
        bool given = false;
        for (const std::string& line : lines) {
            const DpbName* found = FindName(kDpbNames, line, "ISC_DPB_");
            // BuildDpb has already thrown for unknown names, so found is null only for blank lines
            // here.
            given = given || (found && found->code == isc_dpb_connect_timeout);
        }
        // A timeout in the lines wins over the bound, whether shorter or longer; with a bound of 0
        // or less none is added.
        if (!given)
            PutInt(b, isc_dpb_connect_timeout, bound);
    }
    const Settings& s = AppSettings();
    if (!cred->haveUser) {
        // Stored in cred as well, so the caller gets the name in use whichever source it came
        // from.
        cred->user = s.dbUser;
        PutText(b, isc_dpb_user_name, cred->user);
    }
    if (!cred->havePassword) {
        cred->password = s.dbPassword;
        PutText(b, isc_dpb_password, cred->password);
    }
    return b;
}

std::string BuildTpb(const std::vector<std::string>& lines)
{
    std::string b;
    for (const std::string& line : lines) {
        if (TrimView(line).empty())
            continue;
        const TpbName* found = FindName(kTpbNames, line, "ISC_TPB_");
        if (!found)
            throw Error("Unknown transaction parameter: " + line);
        // The version byte waits for the first real item, so blank lines alone still give the
        // empty block that stands for the library's default.
        if (b.empty())
            b += static_cast<char>(isc_tpb_version3);
        if (found->code == isc_tpb_lock_timeout) {
            size_t eq = line.find('=');
            int64_t v = 0;
            if (eq == std::string::npos || !ParseInt64(std::string_view(line).substr(eq + 1), v))
                throw Error("Transaction parameter needs an integer value: " + line);
            // "LOCK_TIMEOUT=10" gives the code, then 04 0A 00 00 00.
            PutInt(b, found->code, v);
        } else {
            // Items keep the order of the lines: "READ_COMMITTED" and "NOWAIT" give three bytes,
            // the version and the two codes.
            b += static_cast<char>(found->code);
        }
    }
    return b;
}

}  // namespace voriz::db
