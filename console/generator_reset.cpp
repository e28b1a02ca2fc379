/*
 * Brings each generator level with the highest key stored in its table, so that the next generated
 * key lies above those in use. Run checks the file, opens the connection and one transaction,
 * passes five table, key and generator triples to SetGeneratorToMax, commits, and closes
 * everything it opened.
 */
#include "console/generator_reset.h"

#include <cerrno>
#include <cstdint>

#include "platform/codepage.h"
#include "platform/fileops.h"
#include "tablecopy/row_render.h"

namespace voriz {

void GeneratorReset::SetGeneratorToMax(const std::string& table, const std::string& key,
                                       const std::string& generator)
{
    // Closed first because the same statement object serves every row and may still be open from
    // an earlier use.
    select_.close();
    select_.setSql("select MAX(" + key + ") as recCount from " + table);
    select_.open();
    // A null maximum (empty table) reads as 0.
    auto value = static_cast<std::int32_t>(select_.field("recCount").asInt64());
    select_.close();
    std::string sql = "SET GENERATOR " + generator + " TO " + std::to_string(value);
    exec_.setSql(sql);
    exec_.execute();
    // Logged after execution, so a statement that failed never shows as done. A highest SYAIN_ID
    // of 57 logs "SET GENERATOR GEN_SYAIN_ID TO 57".
    log_.LogDetail(sql);
}

bool GeneratorReset::Run(const std::string& databasePath)
{
    log_.LogDetail("▼ジェネレータ設定開始します。");
    const std::string path = TrimControl(databasePath);
    // Cleared so that an error number left by an earlier call is not reported as the reason;
    // ENOENT stands in when the check sets none.
    errno = 0;
    if (!FileExists(path)) {
        int err = errno ? errno : ENOENT;
        log_.LogError("[ " + path + " ]が存在しません。");
        log_.LogError("▲ジェネレータ制御に失敗しました。 - " + SystemErrorText(err));
        return false;
    }
    db_.setName(path);
    db_.setDialect(3);
    db_.open();
    try {
        if (!tr_.active())
            tr_.start();
        static const char* const rows[5][3] = {
            {"TBL_JIGYOSYO", "JIGYOSYO_ID", "GEN_JIGYOSYO_ID"},
            {"TBL_SIKYUKOJO_KOMOKU_TEIGI", "SIKYUKOJO_KOMOKU_TEIGI_ID", "GEN_SIKYUKOJO_KOMOKU_TEIGI_ID"},
            {"TBL_SYAIN", "SYAIN_ID", "GEN_SYAIN_ID"},
            {"TBL_SYAINKOMOKU_SITEI_LIST", "SYAIN_LISTPATTERN_ID", "GEN_SYAIN_LISTPATTERN_ID"},
            {"TBL_YUBIN", "YUBIN_ID", "GEN_YUBIN_ID"},
        };
        // A database error ends the loop at that row and is logged here; the transaction is then
        // still active, is rolled back below, and Run returns true.
        try {
            for (const auto& r : rows)
                SetGeneratorToMax(r[0], r[1], r[2]);
            tr_.commit();
        } catch (const db::Error& e) {
            log_.LogError("▲ジェネレータ制御に失敗しました。 - " + ToUtf8Lossy(e.what()));
        }
    } catch (...) {
        select_.close();
        if (tr_.active())
            tr_.rollback();
        db_.close();
        throw;
    }
    select_.close();
    if (tr_.active())
        tr_.rollback();
    db_.close();
    log_.LogDetail("▲ジェネレータ設定終了しました。");
    return true;
}

} // namespace voriz
