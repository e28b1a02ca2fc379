#pragma once
// Passwords out of everything the interpreter shows: "DEBUG.SQL", failure texts, events,
// logs and the terminal. The statement sent to the server is never changed; only copies
// made for showing pass through here.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace voriz {

// A copy of SQL text (one statement, several, or a whole script) in which every password
// value the interpreter can recognise is replaced by "****" (quotes kept):
//   - a quoted value right after the word PASSWORD or PASS;
//   - an unquoted value after it when the text holds CONNECT, CREATE DATABASE / SCHEMA,
//     CREATE / ALTER / CURRENT USER or EXECUTE STATEMENT (whose PASSWORD clause it is);
//   - any value after it in a "/* */" block or a "--" line, whatever the comment says;
//   - the same inside a quoted text that is itself SQL, such as
//     EXECUTE STATEMENT 'CREATE USER BOB PASSWORD ''x'''.
// secrets, when given, receives every masked value as written (quotes removed).
std::string MaskSecrets(std::string_view sql, std::vector<std::string>* secrets = nullptr);

// The lines of a script, each followed by "\n", masked exactly as MaskSecrets masks them
// joined, handed to put piece by piece in order: the masked script is never held whole.
void MaskScriptLines(const std::vector<std::string>& lines, const std::function<void(std::string_view)>& put);

// text with every occurrence of every non-empty secret replaced by "****": a server
// message that echoes a password of the statement it refused.
std::string MaskTokens(std::string_view text, const std::vector<std::string>& secrets);

// Statement text fit for a failure text or message, as UTF-8: masked, and when longer than
// limit bytes cut at a character boundary, followed by "… (<full length> bytes)".
std::string ShownStatement(std::string_view statement, std::size_t limit = 2000);

} // namespace voriz
