/*
 * Turns a caught database error into Japanese text for the user: one leading sentence, a line
 * break, then the client library's own message. The leading sentence is first sought in the codes
 * of the error's status vector, which can name the table, column or key concerned. When no code
 * there has a wording, the error is sorted into a broad DbFailure kind by its main code and
 * message text, and that kind supplies a general sentence. Nothing is kept between calls, so each
 * result depends on the error passed in and, for the broad kind, on what the caller says it was
 * doing.
 */
#include "common/db_failure.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#include "db/db.h"
#include "common/utility.h"
#include "platform/codepage.h"

namespace voriz {

namespace {

// Status codes of the client library (iberror.h) that tell the kind by themselves.
constexpr long kBadDbFormat = 335544323L;       // isc_bad_db_format
// Unlike its neighbours this code does not settle the kind: the operation quoted in the message
// picks Read, Write or Open.
constexpr long kIoError = 335544344L;           // isc_io_error: I/O error during "op" ...
constexpr long kNoPriv = 335544352L;            // isc_no_priv
constexpr long kUnavailable = 335544375L;       // isc_unavailable
constexpr long kBadOdsVersion = 335544394L;     // isc_badodsver
constexpr long kLogin = 335544472L;             // isc_login
constexpr long kConnLost = 335544648L;          // isc_conn_lost
constexpr long kNetworkError = 335544721L;      // isc_network_error
constexpr long kNetConnectErr = 335544722L;     // isc_net_connect_err
constexpr long kNetListenErr = 335544723L;      // isc_net_connect_listen_err
constexpr long kNetReadErr = 335544726L;        // isc_net_read_err
constexpr long kNetWriteErr = 335544727L;       // isc_net_write_err
constexpr long kIoAccessErr = 335544739L;       // isc_io_access_err
constexpr long kLostDbConnection = 335544741L;  // isc_lost_db_connection
constexpr long kReadOnlyDatabase = 335544765L;  // isc_read_only_database

// The library's text as UTF-8: kept when it already is (file names as they were given),
// else read in the code page.
std::string LibraryText(const char* what)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The conversion to QString is what runs the decoder, so hasError() means something only after
    // this line; holding the result with auto would postpone the decoding past the test.
    const QString text = utf8(QByteArray(what));
    if (!utf8.hasError())
        return text.toStdString();
    return ToUtf8Lossy(what);
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Codes of the status vector that ServerFailureLead words (iberror.h).
constexpr long kArithExcept = 335544321L;       // isc_arith_except
constexpr long kNotValid = 335544347L;          // isc_not_valid: validation error for column
constexpr long kLockConflict = 335544345L;      // isc_lock_conflict
constexpr long kDeadlock = 335544336L;          // isc_deadlock
constexpr long kUpdateConflict = 335544451L;    // isc_update_conflict
constexpr long kForeignKey = 335544466L;        // isc_foreign_key
constexpr long kUserException = 335544517L;     // isc_except
constexpr long kCheckConstraint = 335544558L;   // isc_check_constraint
constexpr long kDsqlError = 335544569L;         // isc_dsql_error
constexpr long kColumnUnknown = 335544578L;     // isc_dsql_field_err
constexpr long kTableUnknown = 335544580L;      // isc_dsql_relation_err
constexpr long kProcedureUnknown = 335544581L;  // isc_dsql_procedure_err
constexpr long kTokenUnknown = 335544634L;      // isc_dsql_token_unk_err
constexpr long kUniqueKey = 335544665L;         // isc_unique_key_violation
constexpr long kDivideByZero = 335544778L;      // isc_exception_integer_divide_by_zero
constexpr long kForeignKeyTarget = 335544838L;  // isc_foreign_key_target_doesnt_exist
constexpr long kForeignKeyRefs = 335544839L;    // isc_foreign_key_references_present
constexpr long kStringTruncation = 335544914L;  // isc_string_truncation
constexpr long kKeyValue = 335545072L;          // isc_problematic_key_value
constexpr long kRandomText = 335544382L;        // isc_random: a name or word the line before speaks of

using Entries = std::vector<db::Error::StatusEntry>;

// Returns the first entry with the code, or null. The pointer refers into the caller's vector and
// is good only as long as the error that owns it.
const db::Error::StatusEntry* Find(const Entries& entries, long code)
{
    for (const auto& s : entries)
        if (s.code == code)
            return &s;
    return nullptr;
}

// Accepts the null that Find returns and an index past the arguments, giving an empty string for
// both, so callers can chain the two without checks.
std::string Arg(const db::Error::StatusEntry* s, size_t i)
{
    return s && i < s->args.size() ? LibraryText(s->args[i].c_str()) : std::string();
}

// The word isc_random carries right after the entry with this code.
std::string WordAfter(const Entries& entries, long code)
{
    // Writing the bound as i + 1 keeps an empty vector from wrapping below zero and leaves room to
    // look at the next entry. With the entries kTableUnknown, kRandomText("FOO") the result is
    // FOO.
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        if (entries[i].code == code && entries[i + 1].code == kRandomText)
            return Arg(&entries[i + 1], 0);
    return std::string();
}

// " キー ("ID" = 1)" when the server named the key's value.
std::string KeyValue(const Entries& entries)
{
    const std::string value = Arg(Find(entries, kKeyValue), 0);
    // Empty when no key was named, so callers append the result unconditionally.
    return value.empty() ? std::string() : "（キー " + value + "）";
}

} // namespace

// The main code decides first, then a permission reason in the text, then the I/O operation; the
// first that matches wins.
DbFailure ClassifyDbFailure(const db::Error& e, DbFailure during)
{
    const std::string text = e.what();
    switch (e.gdsCode()) {
    case kNetworkError:
    case kNetConnectErr:
    case kNetListenErr:
    case kNetReadErr:
    case kNetWriteErr:
    case kUnavailable:
    case kConnLost:
    case kLostDbConnection:
        return DbFailure::ServerUnreachable;
    case kNoPriv:
    case kLogin:
    case kIoAccessErr:
        return DbFailure::Permission;
    case kBadDbFormat:
    case kBadOdsVersion:
        return DbFailure::NotADatabase;
    case kReadOnlyDatabase:
        return DbFailure::Write;
    default:
        break;
    }
    // The system's reason travels in the text ("-Permission denied").
    if (Contains(text, "Permission denied") || Contains(text, std::strerror(EACCES)))
        return DbFailure::Permission;
    // Tested after the permission text, so an I/O error caused by denied access is reported as
    // Permission and not as Open.
    if (e.gdsCode() == kIoError) {
        if (Contains(text, "during \"read\"") || Contains(text, "during \"lseek\""))
            return DbFailure::Read;
        if (Contains(text, "during \"write\"") || Contains(text, "during \"fsync\""))
            return DbFailure::Write;
        // Any other operation ends here, such as during "open".
        return DbFailure::Open;
    }
    // Neither code nor text told the kind, so the caller's own account of the operation stands.
    return during;
}

std::string DbFailureLead(DbFailure kind)
{
    switch (kind) {
    case DbFailure::Open: return "データベースを開けませんでした。";
    case DbFailure::Read: return "データベースの読み込みに失敗しました。";
    case DbFailure::Write: return "データベースへの書き込みに失敗しました。";
    case DbFailure::Permission: return "データベースへのアクセス権限がありません。";
    case DbFailure::NotADatabase: return "指定されたファイルはデータベースではありません。";
    case DbFailure::ServerUnreachable: return "データベースサーバーに接続できません。";
    // Has no sentence of its own and takes the general one below. Without a default label,
    // compilers can warn when a new kind is not handled.
    case DbFailure::Other: break;
    }
    return "データベースの処理に失敗しました。";
}

// Looks for codes anywhere in the vector, not just the main one, and the first test that matches
// gives the sentence. Names come from the entry's arguments: for a constraint, argument 0 is the
// constraint and argument 1 the table.
std::string ServerFailureLead(const db::Error& e)
{
    const Entries& s = e.status();
    if (const auto* u = Find(s, kUniqueKey))
        return "テーブル「" + Arg(u, 1) + "」に同じキーの行がすでにあります" + KeyValue(s) + "。主キー・一意制約「" +
               Arg(u, 0) + "」に違反します。";
    if (const auto* f = Find(s, kForeignKey)) {
        // The same main code covers both directions; without the kForeignKeyRefs entry the
        // violation is worded as a missing parent row.
        const std::string what = Find(s, kForeignKeyRefs)
                                     ? "この行を参照している行が他のテーブルにあります"
                                     : "参照先の行がありません";
        return "テーブル「" + Arg(f, 1) + "」の外部キー「" + Arg(f, 0) + "」に違反します。" + what + KeyValue(s) + "。";
    }
    if (const auto* c = Find(s, kCheckConstraint))
        return "テーブル「" + Arg(c, 1) + "」のチェック制約「" + Arg(c, 0) + "」に違反する値です。";
    if (const auto* v = Find(s, kNotValid)) {
        // NULL arrives as this literal text in the value argument, so it gets its own sentence
        // instead of being quoted as a value.
        if (Arg(v, 1) == "*** null ***")
            return "列 " + Arg(v, 0) + " には値が必要です（NULL は入れられません）。";
        return "列 " + Arg(v, 0) + " に入れられない値です（" + Arg(v, 1) + "）。";
    }
    // A general code whose cause is a further entry in the same vector; with neither cause below
    // present, it is worded as a number out of range.
    if (Find(s, kArithExcept)) {
        if (Find(s, kStringTruncation))
            return "文字列が列の長さを超えています。";
        if (Find(s, kDivideByZero))
            return "0 で割り算しました。";
        return "数値が範囲を超えています。";
    }
    if (Find(s, kLockConflict) || Find(s, kDeadlock) || Find(s, kUpdateConflict))
        return "他の処理が同じ行を更新中のため、処理できませんでした。";
    if (const auto* x = Find(s, kUserException))
        return "例外「" + Arg(x, 0) + "」が発生しました。";
    // The detail entries are looked at only under this code, and every path in the block returns,
    // so the I/O test below is not reached for a statement error.
    if (Find(s, kDsqlError)) {
        if (Find(s, kTableUnknown))
            return "テーブル「" + WordAfter(s, kTableUnknown) + "」がありません。";
        if (Find(s, kColumnUnknown))
            return "列「" + WordAfter(s, kColumnUnknown) + "」がありません。";
        if (Find(s, kProcedureUnknown))
            return "プロシージャ「" + WordAfter(s, kProcedureUnknown) + "」がありません。";
        // Line and column are this entry's arguments, while the token is in the entry after it:
        // arguments 1 and 15 followed by FORM give 1 行 15 列目「FORM」.
        if (const auto* t = Find(s, kTokenUnknown))
            return "SQL 文の " + Arg(t, 0) + " 行 " + Arg(t, 1) + " 列目「" + WordAfter(s, kTokenUnknown) +
                   "」の付近に誤りがあります。";
        return "SQL 文に誤りがあります。";
    }
    if (const auto* io = Find(s, kIoError)) {
        const std::string file = Arg(io, 1);
        // Without a file name the sentence would say nothing useful, so control falls through to
        // the empty result.
        if (!file.empty())
            return "データベースファイル「" + file + "」の" +
                   (Arg(io, 0) == "open" ? std::string("オープン") : "読み書き") + "に失敗しました。";
    }
    // Empty means that no code had a wording; DbFailureFirstLine relies on this to fall back to
    // the broad kind.
    return std::string();
}

std::string DbFailureFirstLine(const db::Error& e, DbFailure during)
{
    const std::string lead = ServerFailureLead(e);
    return lead.empty() ? DbFailureLead(ClassifyDbFailure(e, during)) : lead;
}

std::string DbFailureText(const db::Error& e, DbFailure during)
{
    // Converted before the test for Japanese, which therefore sees UTF-8 whichever encoding the
    // message came in.
    const std::string text = LibraryText(e.what());
    // The program's own texts carried by a db::Error are Japanese already.
    if (e.status().empty() && HasJapanese(text.substr(0, text.find('\n'))))
        return text;
    return DbFailureFirstLine(e, during) + "\n" + text;
}

std::string ErrorText(std::exception_ptr e)
{
    // Rethrowing a null exception_ptr is undefined, so no exception gives an empty text.
    if (!e)
        return std::string();
    try {
        // An exception_ptr does not reveal its type; rethrowing lets the handlers below sort it,
        // and they are tried in order, so the db::Error one has to stay ahead of the general one.
        std::rethrow_exception(e);
    } catch (const db::Error& ex) {
        return DbFailureText(ex);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "不明なエラーが発生しました。";
    }
}

} // namespace voriz
