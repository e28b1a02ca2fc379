/*
 * Builds the texts shown for an interpreter failure. IsqlFailureShown puts the lead first and the
 * detail under it; the detail is the message, for most kinds with a subject line, closed by the
 * place when there is one. IsqlFailureSummary stands apart and works from the message number
 * alone.
 */
#include "isql/failure_text.h"

#include "common/message_catalogue.h"

namespace voriz {

const char* FailureKindName(TFailureKind kind)
{
    switch (kind) {
    case fkSetup: return "fkSetup";
    case fkDialect: return "fkDialect";
    case fkInputFile: return "fkInputFile";
    case fkParse: return "fkParse";
    case fkCreateDatabase: return "fkCreateDatabase";
    case fkConnect: return "fkConnect";
    case fkStatement: return "fkStatement";
    case fkCommit: return "fkCommit";
    case fkRollback: return "fkRollback";
    case fkDDL: return "fkDDL";
    case fkDML: return "fkDML";
    case fkSelect: return "fkSelect";
    case fkStatistics: return "fkStatistics";
    }
    return "fkUnknown";
}

namespace {

// The detail text by the failure's kind.
std::string DetailByKind(const EISQLException& e)
{
    const std::string msg = e.what();
    const std::string& subj = e.FailureSubject;
    switch (e.FailureKind) {
    case fkSetup:
    case fkParse:
    case fkStatistics:
        return msg;
    case fkDialect:
        return msg + "\r\nInvalid client dialect " + subj;
    case fkInputFile:
        return msg + "\r\nUnable to open file " + subj;
    case fkCreateDatabase:
    case fkConnect:
        return msg + "\r\nDatabase: " + subj;
    case fkStatement:
    case fkCommit:
    case fkRollback:
    case fkDDL:
    case fkDML:
    case fkSelect:
        return msg + "\r\nStatement: " + subj;
    }
    return msg;
}

} // namespace

std::string IsqlFailurePlace(const EISQLException& e)
{
    // Script lines count from 1 here, so 0 is free to mean that no place is known.
    if (e.ScriptLine == 0)
        return std::string();
    const std::string line = std::to_string(e.ScriptLine);
    return e.ScriptName.empty() ? "Script line " + line : "File: " + e.ScriptName + ", line " + line;
}

std::string IsqlFailureDetail(const EISQLException& e)
{
    const std::string place = IsqlFailurePlace(e);
    const std::string detail = DetailByKind(e);
    return place.empty() ? detail : detail + "\r\n" + place;
}

std::string IsqlFailureLead(const EISQLException& e)
{
    // A lead set where the failure was raised, such as the one naming an INPUT file that did not
    // open, wins over the general sentence of its kind.
    if (!e.Lead.empty())
        return e.Lead;
    switch (e.FailureKind) {
    case fkSetup: return "スクリプトを実行する準備ができませんでした。";
    case fkDialect: return "SQL ダイアレクトを設定できません。";
    case fkInputFile: return "スクリプトファイルを開けません。";
    case fkParse: return "スクリプトの文を読み取れません。";
    case fkCreateDatabase: return "データベースを作成できません。";
    case fkConnect: return "データベースに接続できません。";
    case fkCommit: return "コミットに失敗しました。";
    case fkRollback: return "ロールバックに失敗しました。";
    case fkStatistics: return "統計情報を取得できません。";
    // These kinds share the sentence after the switch, which also serves a value outside the enum.
    case fkStatement:
    case fkDDL:
    case fkDML:
    case fkSelect: break;
    }
    return "スクリプトの文の実行に失敗しました。";
}

std::string IsqlFailureShown(const EISQLException& e)
{
    return IsqlFailureLead(e) + "\r\n" + IsqlFailureDetail(e);
}

std::string IsqlFailureSummary(int failureCode)
{
    // The catalogue's wording comes first; the switch serves only numbers it gives no text for.
    if (auto text = MessageCatalogueText(failureCode))
        return *text;
    switch (failureCode) {
    case kIsqlSqlError: return "SQL Error";
    case kIsqlFileError: return "Error occured opening file.";
    default: return "Message " + std::to_string(failureCode);
    }
}

} // namespace voriz
