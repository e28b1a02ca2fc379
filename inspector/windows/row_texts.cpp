/*
 * Turns the fixed English words of metadata rows into display text through Qt's translation
 * lookup, leaving other text as it came. A caption is looked up directly, while a value is routed
 * by its column's caption: worded columns go straight to the lookup, trigger types are taken apart
 * and rebuilt, and numbered parameters keep their number. The lookups use run-time strings, which
 * Qt's extraction tool cannot see, so a word also has to stand in the marked table below to be
 * collected for translators.
 */
#include "inspector/windows/row_texts.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <set>

namespace voriz::objview {

namespace {

// Has to equal the context written in each table entry, since Qt looks a text up by context and
// source together.
constexpr const char* kContext = "TdmMain";

// The captions and worded values of TdmMain's rows, for the translation.
[[maybe_unused]] const char* const kTexts[] = {
    QT_TRANSLATE_NOOP("TdmMain", "Name"),
    QT_TRANSLATE_NOOP("TdmMain", "Type"),
    QT_TRANSLATE_NOOP("TdmMain", "Character Set"),
    QT_TRANSLATE_NOOP("TdmMain", "Collation"),
    QT_TRANSLATE_NOOP("TdmMain", "Default Value"),
    QT_TRANSLATE_NOOP("TdmMain", "Allow Nulls"),
    QT_TRANSLATE_NOOP("TdmMain", "Can Defer"),
    QT_TRANSLATE_NOOP("TdmMain", "Initially Deferred"),
    QT_TRANSLATE_NOOP("TdmMain", "Match Option"),
    QT_TRANSLATE_NOOP("TdmMain", "Update Rule"),
    QT_TRANSLATE_NOOP("TdmMain", "Delete Rule"),
    QT_TRANSLATE_NOOP("TdmMain", "Index"),
    QT_TRANSLATE_NOOP("TdmMain", "Reference Table"),
    QT_TRANSLATE_NOOP("TdmMain", "Unique"),
    QT_TRANSLATE_NOOP("TdmMain", "Descending"),
    QT_TRANSLATE_NOOP("TdmMain", "Active"),
    QT_TRANSLATE_NOOP("TdmMain", "Parameter"),
    QT_TRANSLATE_NOOP("TdmMain", "Input/Output"),
    QT_TRANSLATE_NOOP("TdmMain", "Owner"),
    QT_TRANSLATE_NOOP("TdmMain", "Member"),
    // Values.
    QT_TRANSLATE_NOOP("TdmMain", "Yes"),
    QT_TRANSLATE_NOOP("TdmMain", "No"),
    QT_TRANSLATE_NOOP("TdmMain", "YES"),
    QT_TRANSLATE_NOOP("TdmMain", "NO"),
    QT_TRANSLATE_NOOP("TdmMain", "InActive"),
    QT_TRANSLATE_NOOP("TdmMain", "Not Available"),
    QT_TRANSLATE_NOOP("TdmMain", "FULL"),
    QT_TRANSLATE_NOOP("TdmMain", "SIMPLE"),
    QT_TRANSLATE_NOOP("TdmMain", "PARTIAL"),
    QT_TRANSLATE_NOOP("TdmMain", "RESTRICT"),
    QT_TRANSLATE_NOOP("TdmMain", "CASCADE"),
    QT_TRANSLATE_NOOP("TdmMain", "SET NULL"),
    QT_TRANSLATE_NOOP("TdmMain", "SET DEFAULT"),
    QT_TRANSLATE_NOOP("TdmMain", "NO ACTION"),
    QT_TRANSLATE_NOOP("TdmMain", "Input"),
    QT_TRANSLATE_NOOP("TdmMain", "Output"),
    QT_TRANSLATE_NOOP("TdmMain", "Parameter %1"),
    // Trigger types: "%1" the actions (joined by the separator below), "before" or "after".
    QT_TRANSLATE_NOOP("TdmMain", "BEFORE %1"),
    QT_TRANSLATE_NOOP("TdmMain", "AFTER %1"),
    QT_TRANSLATE_NOOP("TdmMain", " OR "),
    QT_TRANSLATE_NOOP("TdmMain", "INSERT"),
    QT_TRANSLATE_NOOP("TdmMain", "UPDATE"),
    QT_TRANSLATE_NOOP("TdmMain", "DELETE"),
};

// Qt hands back the source text when it finds no translation, so an unlisted word shows in English
// rather than blank.
QString Tr(const char* text) { return QCoreApplication::translate(kContext, text); }
QString Tr(const std::string& text) { return Tr(text.c_str()); }

// Columns whose values are the catalogue's own words.
const std::set<std::string>& WordedColumns()
{
    static const std::set<std::string> columns = {
        "Allow Nulls", "Can Defer", "Initially Deferred", "Match Option", "Update Rule",
        "Delete Rule", "Unique", "Descending", "Active", "Input/Output"};
    return columns;
}

// "BEFORE INSERT OR UPDATE" -> the translation's words; other texts as they are.
QString TriggerType(const std::string& value)
{
    // Anchored at both ends, so a data type such as "INTEGER" under the same caption does not
    // match and passes through unchanged.
    static const QRegularExpression form(
        QStringLiteral("^(BEFORE|AFTER) ((?:INSERT|UPDATE|DELETE)(?: OR (?:INSERT|UPDATE|DELETE))*)$"));
    const QRegularExpressionMatch m = form.match(QString::fromStdString(value));
    if (!m.hasMatch())
        return QString::fromStdString(value);
    QStringList actions;
    // Splits on the catalogue's own English separator; the translated one is used only for joining
    // again.
    for (const QString& a : m.captured(2).split(QStringLiteral(" OR ")))
        actions << Tr(a.toStdString());
    // The whole phrase is translated with its placeholder, so a language may put the actions
    // before or after the timing word.
    const QString when = m.captured(1) == QStringLiteral("BEFORE") ? Tr("BEFORE %1") : Tr("AFTER %1");
    return when.arg(actions.join(Tr(" OR ")));
}

} // namespace

QString RowCaption(const std::string& caption)
{
    return Tr(caption);
}

QString RowValue(const std::string& caption, const std::string& value)
{
    // With no caption to tell a worded value from a name, only this one text is translated; "YES"
    // would stay as it is.
    if (caption.empty())
        return value == "Not Available" ? Tr(value) : QString::fromStdString(value);
    // The match is on the exact English caption, so callers must pass the untranslated one.
    if (WordedColumns().count(caption))
        return Tr(value);
    if (caption == "Type")
        return TriggerType(value);
    // The prefix is 10 characters long: "Parameter 3" leaves "3" for the placeholder, and a bare
    // "Parameter " leaves an empty string.
    if (caption == "Parameter" && value.rfind("Parameter ", 0) == 0)
        return Tr("Parameter %1").arg(QString::fromStdString(value.substr(10)));
    // Under a caption such as "Name", even a value spelled "Yes" is kept, because it may be an
    // object's name.
    return QString::fromStdString(value);
}

} // namespace voriz::objview
