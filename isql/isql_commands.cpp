/*
 * Sorts script statements by their opening words and turns event values into text.
 * ClassifyISQLCommand works on an upper-cased copy with blanks collapsed and tests prefixes in a
 * fixed order, in which the first match wins; the argument then goes to ParseOnOff or, through
 * ParseDialectNumber, to StrToInt. ClassifyDDL works separately, on the first line of the
 * statement as given. No state is kept between calls, and the one failure raised here is
 * EConvertError for a bad number.
 */
#include "isql/isql_commands.h"

#include "isql/isql_exception.h"
#include "isql/text_ops.h"

#include <cerrno>
#include <climits>

namespace voriz {

const char* SQLEventName(TSQLEvent e)
{
    // Indexed by the enum value, so the order must follow TSQLEvent in isql_events.h; a new event
    // needs its name here and a higher bound in the check below.
    static const char* names[] = {"evDrop", "evAlter", "evConnect", "evCreate",
                                  "evEndTransaction", "evOtherDDL", "evDialect", "evDML",
                                  "evAutoDDL"};
    const int i = static_cast<int>(e);
    return (i >= 0 && i <= 8) ? names[i] : "ev?";
}

const char* SQLSubEventName(TSQLSubEvent s)
{
    // Same order as TSQLSubEvent, with the bound below tied to its last value, 15.
    static const char* names[] = {"subTable", "subTrigger", "subProcedure", "subDomain",
                                  "subFilter", "subExternalFunction", "subException",
                                  "subDatabase", "subNone", "subView", "subRole",
                                  "subGenerator", "subDialect1", "subDialect2", "subDialect3",
                                  "subAutoDDL"};
    const int i = static_cast<int>(s);
    return (i >= 0 && i <= 15) ? names[i] : "sub?";
}

std::string EventDataText(const TEventData& d)
{
    if (const auto* s = std::get_if<std::string>(&d))
        return *s;
    if (const auto* n = std::get_if<long long>(&d))
        return std::to_string(*n);
    return std::get<bool>(d) ? "true" : "false";
}

bool ParseOnOff(std::string_view upper, std::string_view command)
{
    // The extra character is the blank after the command: for "SET COUNT OFF" skip is 10 and the
    // rest is "OFF". A bare "SET COUNT" leaves nothing and so counts as on.
    const std::size_t skip = command.size() + 1;
    const std::string_view rest = upper.size() > skip ? upper.substr(skip) : std::string_view();
    if (StartsWith(rest, "ON"))
        return true;
    if (StartsWith(rest, "OFF"))
        return false;
    return true;
}

int StrToInt(std::string_view text)
{
    // Never returns; the int result only lets callers write "return fail()". The message quotes
    // the text as passed in, leading blanks included.
    auto fail = [&]() -> int {
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    };
    std::string_view t = text;
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        neg = t[i] == '-';
        ++i;
    }
    // Empty text, blanks alone or a lone sign have no digits and are refused here, rather than
    // read as 0.
    if (i >= t.size())
        return fail();
    long long v = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c < '0' || c > '9')
            return fail();
        v = v * 10 + (c - '0');
        // Checked at each digit, so v cannot overflow however long the text is. One more than
        // INT_MAX passes, because "-2147483648" is valid; without the minus sign the same digits
        // fail the range check after the loop.
        if (v > static_cast<long long>(INT_MAX) + 1)
            return fail();
    }
    if (neg)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return fail();
    return static_cast<int>(v);
}

int ParseDialectNumber(std::string_view upper)
{
    const std::string_view t = TrimView(upper);
    // "SET SQL DIALECT" is 15 characters and the blank is the 16th, so "SET SQL DIALECT 3" leaves
    // "3". Without an argument StrToInt gets empty text and throws.
    return StrToInt(t.size() > 16 ? t.substr(16) : std::string_view());
}

namespace {

// Runs of blanks and control characters as one blank.
std::string CollapsedBlanks(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (static_cast<unsigned char>(c) <= ' ') {
            // Leading blanks are dropped, but one blank remains at the end if the input has any
            // there, so the caller trims first.
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// An isql keyword with the fewest letters isql takes for it.
struct IsqlKeyword {
    std::string_view full;
    std::size_t least;
};

// The word after "SET " of a collapsed, upper-cased statement ("" for another statement).
std::string_view SettingWord(std::string_view u)
{
    // The result is a view into u, which must outlive it.
    if (!StartsWith(u, "SET "))
        return {};
    const std::string_view rest = u.substr(4);
    return rest.substr(0, rest.find(' '));
}

bool Abbreviates(std::string_view word, const IsqlKeyword& k)
{
    // With BLOBDISPLAY and a least of 4, "BLOB" and "BLOBDISP" match, while "BLO" is too short and
    // "BLOBS" differs from the full word.
    return !word.empty() && word.size() >= k.least && word.size() <= k.full.size() && k.full.substr(0, word.size()) == word;
}

// isql's settings that only change what isql shows (or, BAIL, when it stops: the
// interpreter always stops at the first failure).
constexpr IsqlKeyword kDisplaySettings[] = {
    {"BAIL", 4},         {"BLOBDISPLAY", 4}, {"EXPLAIN", 7},  {"HEADING", 7},
    {"KEEP_TRAN_PARAMS", 9}, {"MAXROWS", 7}, {"ROWCOUNT", 8}, {"SQLDA_DISPLAY", 13},
    {"STATS", 4},        {"WARNINGS", 7},    {"WNG", 3},      {"WIDTH", 5}};

// isql's settings that change what the statements after them do.
constexpr IsqlKeyword kRefusedSettings[] = {{"PLANONLY", 8}, {"BULK_INSERT", 11}};

} // namespace

ISQLCommandInfo ClassifyISQLCommand(std::string_view statement)
{
    const std::string written = UpperAnsi(TrimView(statement));
    // Prefix tests use u; written keeps the runs of blanks, which may belong to a file name.
    const std::string u = CollapsedBlanks(written);
    ISQLCommandInfo info;
    auto begins = [&](std::string_view p) { return StartsWith(u, p); };

    if (begins("BLOBDUMP") || begins("EDIT") || begins("EXIT") || begins("HELP") ||
        begins("QUIT") || begins("SHOW ")) {
        info.code = icIgnored;
        return info;
    }
    // The blank in "IN " keeps INSERT from being taken for an input command.
    if (begins("IN ") || begins("INPUT") || begins("OUT ") || begins("OUTPUT")) {
        info.code = begins("I") ? icInput : icOutput;
        const std::size_t blank = written.find_first_of(" \t\r\n");
        info.text = blank == std::string::npos ? std::string() : TrimText(std::string_view(written).substr(blank + 1));
        return info;
    }
    // Before "SET PLAN", which SET PLANONLY also begins with.
    const std::string_view setting = SettingWord(u);
    // A bare "SET PLAN" passes this loop, since PLANONLY needs all 8 letters.
    for (const IsqlKeyword& k : kRefusedSettings)
        if (Abbreviates(setting, k)) {
            info.code = icUnsupported;
            info.text = "SET " + std::string(k.full);
            return info;
        }
    struct OnOffCommand {
        const char* text;
        TISQLCommand code;
    };
    static const OnOffCommand onOff[] = {
        {"SET COUNT", icCount}, {"SET ECHO", icEcho}, {"SET LIST", icList}};
    for (const auto& c : onOff) {
        if (begins(c.text)) {
            info.code = c.code;
            info.onOff = ParseOnOff(u, c.text);
            return info;
        }
    }
    if (begins("SET NAMES")) {
        info.code = icNames;
        info.text = u.size() > 9 ? TrimText(std::string_view(u).substr(9)) : std::string();
        return info;
    }
    static const OnOffCommand onOff2[] = {
        {"SET PLAN", icPlan}, {"SET STATS", icStats}, {"SET TIME", icTime}};
    for (const auto& c : onOff2) {
        if (begins(c.text)) {
            info.code = c.code;
            info.onOff = ParseOnOff(u, c.text);
            return info;
        }
    }
    if (begins("SET SQL DIALECT")) {
        info.code = icDialect;
        info.dialect = ParseDialectNumber(u);
        return info;
    }
    if (begins("SET AUTODDL") || begins("SET AUTO")) {
        info.code = icAutoDDL;
        // The command text sets how much ParseOnOff skips. Skipping only "SET AUTO" in "SET
        // AUTODDL OFF" would leave "DL OFF", which reads as on.
        info.onOff = ParseOnOff(u, u.find("DDL") != std::string::npos ? "SET AUTODDL" : "SET AUTO");
        return info;
    }
    // Comes after the on/off commands: "SET STATS" has already returned as icStats, so of that
    // keyword only the short form "SET STAT" is ignored here.
    for (const IsqlKeyword& k : kDisplaySettings)
        if (Abbreviates(setting, k)) {
            info.code = icIgnored;
            return info;
        }
    info.code = icNone;
    return info;
}

// Leading blanks are not skipped, so the verb must be the first thing in the statement. An object
// word on a later line is not seen: "CREATE", a line break and "TABLE T" give evCreate with
// subNone.
DDLKind ClassifyDDL(std::string_view statement)
{
    std::string_view firstLine = statement;
    if (const std::size_t nl = firstLine.find_first_of("\r\n"); nl != std::string_view::npos)
        firstLine = firstLine.substr(0, nl);
    const std::string u = UpperAnsi(firstLine);
    std::string_view rest;
    DDLKind k;
    if (StartsWith(u, "CREATE")) {
        k.event = evCreate;
        // 7 is "CREATE" plus one blank. The minimum keeps substr from throwing when the line ends
        // right after the verb; DROP and ALTER do the same with 5 and 6.
        rest = std::string_view(u).substr(std::min<std::size_t>(7, u.size()));
    } else if (StartsWith(u, "DROP")) {
        k.event = evDrop;
        rest = std::string_view(u).substr(std::min<std::size_t>(5, u.size()));
    } else if (StartsWith(u, "ALTER")) {
        k.event = evAlter;
        rest = std::string_view(u).substr(std::min<std::size_t>(6, u.size()));
    } else {
        return {evOtherDDL, subNone};
    }
    static const std::pair<const char*, TSQLSubEvent> subs[] = {
        {"VIEW", subView},         {"TABLE", subTable},         {"PROCEDURE", subProcedure},
        {"DOMAIN", subDomain},     {"EXTERNAL", subExternalFunction}, {"FILTER", subFilter},
        {"EXCEPTION", subException}, {"ROLE", subRole},         {"GENERATOR", subGenerator},
        {"TRIGGER", subTrigger}};
    for (const auto& [word, sub] : subs) {
        if (StartsWith(rest, word)) {
            k.sub = sub;
            return k;
        }
    }
    // The verb is known but the object is not in the table, as in "CREATE UNIQUE INDEX" or "ALTER
    // DATABASE".
    k.sub = subNone;
    return k;
}

} // namespace voriz
