#include "common/db_failure.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#include "db/db.h"
#include "platform/codepage.h"

namespace voriz {

namespace {

// Status codes of the client library (iberror.h) that tell the kind by themselves.
constexpr long kBadDbFormat = 335544323L;       // isc_bad_db_format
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
    const QString text = utf8(QByteArray(what));
    if (!utf8.hasError())
        return text.toStdString();
    return ToUtf8Lossy(what);
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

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
    if (e.gdsCode() == kIoError) {
        if (Contains(text, "during \"read\"") || Contains(text, "during \"lseek\""))
            return DbFailure::Read;
        if (Contains(text, "during \"write\"") || Contains(text, "during \"fsync\""))
            return DbFailure::Write;
        return DbFailure::Open;
    }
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
    case DbFailure::Other: break;
    }
    return "データベースの処理に失敗しました。";
}

std::string DbFailureText(const db::Error& e, DbFailure during)
{
    return DbFailureLead(ClassifyDbFailure(e, during)) + "\n" + LibraryText(e.what());
}

std::string ErrorText(std::exception_ptr e)
{
    if (!e)
        return std::string();
    try {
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
