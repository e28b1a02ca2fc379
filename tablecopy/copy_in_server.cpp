// The direct copy inside the server: the block that copies a table there, and its run.
#include "tablecopy/copy_engine_internal.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace voriz {

using namespace copy_detail;

namespace copy_detail {

std::string ServerSideSource(const std::string& sourceName, const std::string& targetName)
{
    const bool s = db::ThroughServer(sourceName), t = db::ThroughServer(targetName);
    if (s != t)
        return {};
    if (!s)
        return sourceName;   // both embedded: this process's engine opens both files
    // Both behind a server: the same server (host and port as written) opens the source's
    // path or alias itself.
    const std::size_t cs = sourceName.find(':'), ct = targetName.find(':');
    if (cs != ct || sourceName.compare(cs, 3, "://") == 0 || targetName.compare(ct, 3, "://") == 0)
        return {};   // another host, or a URL-style name (inet://...) whose host is not read here
    for (std::size_t i = 0; i < cs; ++i)
        if (std::tolower(static_cast<unsigned char>(sourceName[i])) !=
            std::tolower(static_cast<unsigned char>(targetName[i])))
            return {};
    return sourceName.substr(cs + 1);
}

} // namespace copy_detail

namespace {

// A text as an SQL string literal.
std::string Literal(const std::string& bytes) { return "'" + db::QuoteLiteral(bytes) + "'"; }

// How one column's values go inside the server.
struct BlockColumn {
    std::string declared;      // type of the block's variable V<i>
    bool text = false;         // trimmed, NULL when blank
    bool fixed = false;        // source CHAR: its padding follows every value
    bool keepPadding = false;  // ... into a CHAR at least as long: the padding changes nothing
    bool blob = false;         // text blob
    std::string work;          // text: type of the trimmed value W<i>
};

bool IsChar(int t) { return t == SQL_TEXT || t == SQL_VARYING; }

std::string CharDeclaration(int sqlType, int length, const char* charset)
{
    return std::string(sqlType == SQL_TEXT ? "char(" : "varchar(") + std::to_string(std::max(1, length)) +
           ") character set " + charset;
}

// The column inside the server, or nothing where its values would not arrive exactly as
// through the program (see DirectWriter::Prepare for the bindings).
std::optional<BlockColumn> ColumnInBlock(const SrcCol& s, Bind bind, const db::Param& p)
{
    const int tt = p.describedType();
    BlockColumn c;
    switch (bind) {
    case Bind::Raw:
        c.declared = TypeDeclaration(s.sqlType, s.scale);
        if (c.declared.empty())
            return std::nullopt;
        return c;
    case Bind::Bytes:
        // Bytes into bytes of the same kind (octets into octets at least as long: the server
        // pads both ways with zero bytes and truncates neither).
        if (IsChar(s.sqlType) && s.charset == 1 && IsChar(tt) && (p.describedSubType() & 0xFF) == 1 &&
            p.describedLength() >= s.length) {
            c.declared = CharDeclaration(s.sqlType, s.length, "octets");
            return c;
        }
        if (s.sqlType == SQL_BLOB && s.subType == 0 && tt == SQL_BLOB && p.describedSubType() == 0) {
            c.declared = "blob sub_type 0";
            return c;
        }
        return std::nullopt;
    case Bind::Text:
        if (s.kind != SrcKind::Text || s.charset != 0)
            return std::nullopt;
        if (IsChar(s.sqlType)) {
            c.declared = CharDeclaration(s.sqlType, s.length, "none");
            c.work = CharDeclaration(SQL_VARYING, s.length, "none");
        } else if (s.sqlType == SQL_BLOB && s.subType == 1) {
            c.declared = c.work = "blob sub_type text character set none";
            c.blob = true;
        } else {
            return std::nullopt;
        }
        // Into text of character set NONE, where the bytes are stored as they come.
        if (IsChar(tt) ? (p.describedSubType() & 0xFF) != 0
                       : !(tt == SQL_BLOB && p.describedSubType() == 1 && (p.describedScale() & 0xFF) == 0))
            return std::nullopt;
        c.text = true;
        c.fixed = s.sqlType == SQL_TEXT;
        c.keepPadding = c.fixed && tt == SQL_TEXT && p.describedLength() >= s.length;
        return c;
    }
    return std::nullopt;
}

} // namespace

CopyEngine::ServerCopy::ServerCopy(CopyEngine& e, const std::string& source, const std::string& sqlTable,
                                   const std::vector<std::string>& cols, const std::vector<SrcCol>& src,
                                   const DirectWriter& writer)
    : e_(e)
{
    if (source.empty() || cols.empty() || !writer.Prepared())
        return;
    std::vector<BlockColumn> bc;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        auto c = ColumnInBlock(src[i], writer.BindOf(i), writer.TargetParam(i));
        if (!c)
            return;
        bc.push_back(*c);
    }
    std::string names, vars, trims, values;
    // PAD is never set: it only makes the row large, so that a server hands the rows over
    // ten at a time rather than a thousand (NULL values do not travel). M is the count at
    // which the next progress row goes.
    std::string b = "execute block returns (N bigint, PAD char(32000) character set none) as\n"
                    "declare M bigint;\n"
                    "declare H varchar(" + std::to_string(kEdge) + ") character set none;\n"
                    "declare K integer;\n";
    const std::string edge = std::to_string(kEdge);
    for (std::size_t i = 0; i < bc.size(); ++i) {
        const std::string v = "V" + std::to_string(i), w = "W" + std::to_string(i);
        const std::string sep = i ? "," : "";
        names += sep + SqlName(cols[i]);
        vars += sep + ":" + v;
        b += "declare " + v + " " + bc[i].declared + ";\n";
        values += sep + (bc[i].fixed && !bc[i].keepPadding ? "trim(trailing from :" + v + ")" : ":" + v);
        if (!bc[i].text)
            continue;
        b += "declare " + w + " " + bc[i].work + ";\n";
        // The first and the last byte of the text (of a CHAR, the last before its padding):
        // a byte of code 32 or less there, or an empty text, and the text is trimmed. So is
        // a text that begins (or ends) with "!" and a byte below 32 next to it, which changes
        // nothing. Every row pays for these tests, so they are the cheapest the server has:
        // a comparison for the first byte, REVERSE for the last (a blob's last byte through
        // RIGHT, which does not write the whole blob again).
        auto endsLow = [&](const std::string& x) {
            return bc[i].blob ? "right(" + x + ", 1) < '!'" : "reverse(" + x + ") < '!'";
        };
        const std::string ends = bc[i].fixed ? "trim(trailing from " + v + ")" : v;
        // Trimmed of blanks, NULL when nothing is left, then of the other bytes of code 32
        // or less, found in the first and the last kEdge bytes (H, K): one cut at each end,
        // also of a blob. A text with more of them at an end than that sends the table
        // through the program (N = -1).
        trims += "    if (" + v + " < '!' or " + endsLow(ends) + ") then\n"
                 "    begin\n"
                 "      " + w + " = trim(" + v + ");\n"
                 "      if (char_length(" + w + ") = 0) then " + w + " = null;\n"
                 "      else if (" + w + " < '!' or " + endsLow(w) + ") then\n"
                 "      begin\n"
                 "        H = left(" + w + ", " + edge + ");\n"
                 "        K = 0;\n"
                 "        while (K < char_length(H) and ascii_val(substring(H from K + 1 for 1)) <= 32) do K = K + 1;\n"
                 "        if (K = " + edge + " and char_length(" + w + ") > K) then begin N = -1; suspend; exit; end\n"
                 "        if (K > 0) then " + w + " = substring(" + w + " from K + 1);\n"
                 "        H = right(" + w + ", " + edge + ");\n"
                 "        K = char_length(H);\n"
                 "        while (K > 0 and ascii_val(substring(H from K for 1)) <= 32) do K = K - 1;\n"
                 "        if (K = 0 and char_length(" + w + ") > " + edge + ") then begin N = -1; suspend; exit; end\n"
                 "        if (K < char_length(H)) then " + w + " = left(" + w + ", char_length(" + w +
                 ") - char_length(H) + K);\n"
                 "        if (char_length(" + w + ") = 0) then " + w + " = null;\n"
                 "      end\n"
                 // Back into the value: a CHAR's padding again, which its insert trims or
                 // the target's CHAR has anyway.
                 "      " + v + " = " + w + ";\n"
                 "    end\n";
    }
    b += "begin\n"
         "  N = 0;\n"
         "  M = " + std::to_string(kStep) + ";\n"
         "  for execute statement " + Literal("select " + names + " from " + sqlTable) + "\n"
         "    on external data source " + Literal(source) + "\n"
         "    into " + vars + " do\n"
         "  begin\n" + trims +
         "    insert into " + sqlTable + " (" + names + ") values (" + values + ");\n"
         "    N = N + 1;\n"
         "    if (N = M) then\n"
         "    begin\n"
         "      suspend;\n"
         "      M = M + " + std::to_string(kStep) + ";\n"
         "    end\n"
         "  end\n"
         "  suspend;\n"
         "end";
    block_ = std::move(b);
}

bool CopyEngine::ServerCopy::Start()
{
    if (block_.empty())
        return false;
    try {
        e_.db_[1].executeImmediate("savepoint VORIZ_COPY", e_.update_);
        savepoint_ = true;
        statement_ = std::make_unique<db::Statement>(e_.db_[1], e_.update_);
        statement_->setParamCheck(false);
        statement_->setSql(block_);
        statement_->execute();
    } catch (const db::Error&) {
        Failed();
        return false;
    }
    if (statement_->eof()) {   // not a selectable block: a server that took it otherwise
        Failed();
        return false;
    }
    return Took();
}

bool CopyEngine::ServerCopy::Took()
{
    rows_ = statement_->field(0).asInt64();
    if (rows_ >= 0)
        return true;
    Failed();   // the block gave the table up
    return false;
}

bool CopyEngine::ServerCopy::Next()
{
    try {
        statement_->next();
    } catch (const db::Error&) {
        Failed();
        return false;
    }
    if (statement_->eof()) {
        finished_ = true;
        statement_.reset();
        return false;
    }
    return Took();
}

void CopyEngine::ServerCopy::Failed()
{
    rows_ = 0;
    Undo();
}

void CopyEngine::ServerCopy::Undo()
{
    // The statement goes first: its cursor holds the block's request.
    statement_.reset();
    if (savepoint_) {
        savepoint_ = false;
        e_.db_[1].executeImmediate("rollback to savepoint VORIZ_COPY", e_.update_);
    }
}

} // namespace voriz
