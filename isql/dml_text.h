#pragma once
// The text of a data change as the blocks read it (see dml_batch.h): the statement's code
// (upper-cased, literals emptied, comments and blanks made one blank), its pieces and
// tokens, and the words a block may hold.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace voriz {

// What a statement's text says about its place in a block.
struct DmlShape {
    bool batchable = false;
    std::string table;     // the table as the catalogue names it
    int contexts = 0;      // estimate of the block contexts it takes
};

// From the text alone; code (when given) receives the statement upper-cased with literals
// emptied and comments and white space made one blank.
DmlShape ShapeOfDml(std::string_view statement, int dialect, std::string* code = nullptr);

namespace dml {

using Names = std::set<std::string, std::less<>>;

char AsciiUpper(char c);

// The statement upper-cased with literals emptied, comments and runs of white space made
// one blank, and quoted names kept. False when the statement has something no block may
// carry (see dml_batch.h).
bool CodeOf(std::string_view s, std::string& code);

// Does the text name a time of day anywhere (also in a literal: 'NOW' is read as one)?
bool HasTimeWord(std::string_view text);

// One piece of a statement's code (see CodeOf).
struct Token {
    enum Kind { Word, Quoted, Literal, Number, Mark } kind;
    std::string_view text;   // a quoted name without its quotes, doubled quotes as written
};

// One piece of a statement's text, with where it stands.
struct Piece {
    Token::Kind kind;
    std::size_t begin, end;
};

// The statement's pieces, comments and white space left out. False for text no block holds.
bool Pieces(std::string_view s, std::vector<Piece>& out);

// The pieces of code (see CodeOf: every literal left as two quotes), quoted names without
// their quotes.
bool Tokens(std::string_view code, std::vector<Token>& out);

// Words of the statements a block may hold that name no object and take nothing from the
// session, the time or a generator.
bool Keyword(std::string_view w);

// Built-in functions whose value depends only on their arguments.
bool PlainFunction(std::string_view w);

// A column default the block cannot evaluate otherwise: none, or DEFAULT followed by NULL,
// a number, TRUE, FALSE, USER, CURRENT_USER, CURRENT_ROLE or a literal that names no time
// of day.
bool PlainDefault(std::string_view source);

// A name (a quoted one, or a word that is no keyword).
bool IsName(const Token& t);
// The name a token gives: a word as it stands, a quoted name with its doubled quotes made one.
std::string NameOf(const Token& t);

// True when every word of t is a keyword, a built-in function of its arguments alone, or a
// name that nameOk takes. A function of the database that bears a built-in's name is the
// one called: such a call is never plain.
template <class NameOk>
bool PlainWords(const std::vector<Token>& t, const Names& functions, NameOk nameOk)
{
    for (std::size_t i = 0; i < t.size(); ++i) {
        const Token& k = t[i];
        if (k.kind != Token::Word && k.kind != Token::Quoted)
            continue;
        const bool call = i + 1 < t.size() && t[i + 1].kind == Token::Mark && t[i + 1].text == "(";
        const bool qualified = i > 0 && t[i - 1].kind == Token::Mark && t[i - 1].text == ".";
        const std::string name = NameOf(k);
        if (call && functions.count(name))
            return false;
        if (k.kind == Token::Word && !qualified && (Keyword(k.text) || (call && PlainFunction(k.text))))
            continue;
        if (!nameOk(std::string_view(name)))
            return false;
    }
    return true;
}

// What the source of a trigger, a CHECK constraint or a computed column holds, read
// leniently (any PSQL): the names it uses and what a block would change in it.
struct SourceReading {
    // Words upper-cased and quoted names as written, outside literals and comments, in
    // order.
    std::vector<std::string> names;
    // The time of day (CURRENT_TIME..., LOCALTIME..., a literal with NOW, TODAY, TOMORROW or
    // YESTERDAY in it): a block reads it once for all its statements.
    bool timeOfDay = false;
    // A monitoring table (MON$...: a block is one statement there) or EXECUTE STATEMENT
    // (text that cannot be read here).
    bool unknowable = false;
};
SourceReading ReadSource(std::string_view source);

// Is the piece the word (upper case), or the mark?
bool IsWord(std::string_view s, const Piece& t, std::string_view upper);
bool IsMark(std::string_view s, const Piece& t, char c);

// The name a piece gives (upper-cased, or as quoted), empty for anything else.
std::string PieceName(std::string_view s, const Piece& t);

} // namespace dml

} // namespace voriz
