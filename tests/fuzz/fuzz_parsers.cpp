// Arbitrary bytes through every reader of untrusted text: the script splitter and its
// comparison with the interactive SQL tool's split, the checks before a script runs, the
// command recognition, the CONNECT / CREATE DATABASE parsers, the masking of passwords, the shape
// check of statements that may go into a block, and the configuration file's reader. The
// first byte picks the splitter's starting terminator and the dialect.
#include "app/auto_config.h"
#include "isql/db_statements.h"
#include "isql/dml_batch.h"
#include "isql/isql_commands.h"
#include "isql/isql_exception.h"
#include "isql/isql_split.h"
#include "isql/masking.h"
#include "isql/script_checks.h"
#include "isql/splitter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace voriz;
    static const char* terms[] = {";", "^", "^^", "!!", "\x83", "\x83\x5e"};
    if (size == 0)
        return 0;
    const std::string term = terms[data[0] % 6];
    const int dialect = (data[0] & 0x80) ? 1 : 3;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    try {
        (void)ConfigDbNameOf(text, "fuzz.xml");
    } catch (const ConfigError&) {
    }

    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    std::vector<SplitStatement> out;
    const std::string_view lineBreak = (data[0] & 0x40) ? "\n" : "\r\n";
    const SplitOutcome split = SplitScript(lines, term, out, nullptr, lineBreak);
    (void)CheckSplitScript(lines, split, out);
    if (split.result == SplitResult::Ok)
        (void)CompareWithIsqlSplit(lines, term, out, lineBreak);
    out.push_back({text, 0, 0, {}});
    std::vector<std::string> secrets;
    for (const SplitStatement& s : out) {
        try {
            (void)ClassifyISQLCommand(s.text);
        } catch (const EConvertError&) {
        }
        (void)ClassifyDDL(s.text);
        secrets.clear();
        const std::string masked = MaskSecrets(s.text, &secrets);
        (void)MaskTokens(masked, secrets);
        (void)ShownStatement(s.text, 64);
        std::string code;
        (void)ShapeOfDml(s.text, dialect, &code);
        CreateDatabaseParts c;
        (void)ParseCreateDatabase(s.text, c);
        ConnectParts p;
        (void)ParseConnect(s.text, p);
        (void)ParseConnect("CONNECT " + s.text, p);
        (void)ParseCreateDatabase("CREATE DATABASE " + s.text, c);
    }
    return 0;
}
