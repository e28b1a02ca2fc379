/*
 * Decides what is shown for a message number and a detail text. MakeNumberedMessage tidies the
 * detail, takes caption and picture from the number's range and the summary from
 * MessageCatalogueText, which searches a constant table sorted by number. Range and table are
 * independent: a number may lie in a range and have no entry, and then the detail serves as the
 * summary. The texts leave here in English, only marked for translation, and nothing here changes
 * after the start, so the functions share no mutable state.
 */
#include "common/message_catalogue.h"

#include <QtGlobal>

#include <algorithm>
#include <iterator>

#include "common/utility.h"

namespace voriz {

namespace {

// One row of the table. The text points to a string literal, which lives as long as the program,
// so rows own nothing and the table can be constexpr. QT_TRANSLATE_NOOP leaves the literal as it
// is and only marks it for Qt's translation tools.
struct Entry {
    int number;
    const char* text;
};

// Sorted by number. The texts are the catalogue's own (English); the windows show them in
// their language through the translation (context "MessageCatalogue").
constexpr Entry kCatalogue[] = {
    // Errors of the tool itself.
    {1, QT_TRANSLATE_NOOP("MessageCatalogue", "Initialization failure.")},
    {2, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to connect to the server.")},
    {3, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to disconnect from the server.")},
    {4, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to connect to the database.")},
    {5, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to disconnect from the database.")},
    {6, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to create the database.")},
    {7, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to drop the database.")},
    {8, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to start a transaction.")},
    {9, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to commit the transaction.")},
    {10, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to roll back the transaction.")},
    {11, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to prepare the statement.")},
    {12, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to execute the statement.")},
    {13, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to open the query.")},
    {14, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve the database properties.")},
    {15, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to change the database properties.")},
    {16, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of databases.")},
    {17, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of tables.")},
    {18, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of domains.")},
    {19, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of views.")},
    {20, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of users.")},
    {24, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to add the user.")},
    {25, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to modify the user.")},
    {26, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to delete the user.")},
    {27, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve the database statistics.")},
    {28, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of roles.")},
    {29, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to grant the privilege.")},
    {30, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to revoke the privilege.")},
    {31, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of privileges.")},
    {32, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of procedures.")},
    {33, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of functions.")},
    {34, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of generators.")},
    {35, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of exceptions.")},
    {36, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of blob filters.")},
    {37, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of columns.")},
    {38, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of indices.")},
    {39, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of referential constraints.")},
    {40, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of unique constraints.")},
    {41, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of check constraints.")},
    {42, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of triggers.")},
    {43, QT_TRANSLATE_NOOP("MessageCatalogue", "An error occured while attempting to extract metadata information.")},
    {44, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve the server log.")},
    {45, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve the server properties.")},
    {46, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to back up the database.")},
    {47, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to restore the database.")},
    {48, QT_TRANSLATE_NOOP("MessageCatalogue", "SQL Error")},
    {49, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to validate the database.")},
    {50, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to sweep the database.")},
    {51, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to shut down the database.")},
    {52, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to bring the database online.")},
    {53, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to set the SQL dialect.")},
    {54, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to change the number of page buffers.")},
    {55, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to change the forced writes setting.")},
    {56, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to load the script file.")},
    {57, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to save the script file.")},
    {58, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to save the output file.")},
    {59, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to display blob.  The format is not graphical.")},
    {60, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to display the blob as text.")},
    {61, QT_TRANSLATE_NOOP("MessageCatalogue", "Error occured opening file.")},
    {62, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to read the configuration file.")},
    {63, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to write the configuration file.")},
    {64, QT_TRANSLATE_NOOP("MessageCatalogue", "The database file name is not valid.")},
    {65, QT_TRANSLATE_NOOP("MessageCatalogue", "The server name is not valid.")},
    {66, QT_TRANSLATE_NOOP("MessageCatalogue", "The user name or password is not valid.")},
    {67, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of dependencies.")},
    {68, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve properties for the object")},
    {69, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to retrieve a list of permissions.")},
    // Warnings.
    {3001, QT_TRANSLATE_NOOP("MessageCatalogue", "Insufficient rights for this operation.")},
    {3002, QT_TRANSLATE_NOOP("MessageCatalogue", "The database is already connected.")},
    {3003, QT_TRANSLATE_NOOP("MessageCatalogue", "The object is not available in this database.")},
    {3004, QT_TRANSLATE_NOOP("MessageCatalogue", "The changes have not been saved.")},
    {3005, QT_TRANSLATE_NOOP("MessageCatalogue", "The operation was cancelled.")},
    {3006, QT_TRANSLATE_NOOP("MessageCatalogue", "The file name specified may contain a server name.\r\nSome operations may not work correctly.")},
    // Information.
    {6000, QT_TRANSLATE_NOOP("MessageCatalogue", "The operation completed.")},
    {6001, QT_TRANSLATE_NOOP("MessageCatalogue", "Database connected.")},
    {6002, QT_TRANSLATE_NOOP("MessageCatalogue", "Database disconnected.")},
    {6003, QT_TRANSLATE_NOOP("MessageCatalogue", "Database created.")},
    {6004, QT_TRANSLATE_NOOP("MessageCatalogue", "Database backup done.")},
    {6005, QT_TRANSLATE_NOOP("MessageCatalogue", "Database restore done.")},
    {6006, QT_TRANSLATE_NOOP("MessageCatalogue", "Transaction committed.")},
    {6007, QT_TRANSLATE_NOOP("MessageCatalogue", "SQL script done.")},
    {6008, QT_TRANSLATE_NOOP("MessageCatalogue", "Transaction rolled back.")},
    // Status codes of the database client.
    {335544373, QT_TRANSLATE_NOOP("MessageCatalogue", "An unknown error attempting to open a file on the server.")},
    {335740930, QT_TRANSLATE_NOOP("MessageCatalogue", "A user name and password are required.")},
    {335740932, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to open the security database.")},
    {335740948, QT_TRANSLATE_NOOP("MessageCatalogue", "The user name must not be empty.")},
    {335740951, QT_TRANSLATE_NOOP("MessageCatalogue", "The password must not be empty.")},
    {336330754, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to open the backup file.")},
    {336330766, QT_TRANSLATE_NOOP("MessageCatalogue", "The database could not be restored from the backup file.")},
    {336723983, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to read the security database.")},
    {336723986, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to add the user to the security database.")},
    {336723987, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to modify the user in the security database.")},
    {336723988, QT_TRANSLATE_NOOP("MessageCatalogue", "Unable to delete the user from the security database.")},
    {336723989, QT_TRANSLATE_NOOP("MessageCatalogue", "The user name is not valid.")},
    {336723990, QT_TRANSLATE_NOOP("MessageCatalogue", "The information for the user was not found.")},
    {336723991, QT_TRANSLATE_NOOP("MessageCatalogue", "The user name is too long.")},
    {336723992, QT_TRANSLATE_NOOP("MessageCatalogue", "The password is too long.")},
    {336723996, QT_TRANSLATE_NOOP("MessageCatalogue", "The user already exists.")},
};

// The texts of the header that the windows show too.
[[maybe_unused]] const char* const kHeaderTexts[] = {
    QT_TRANSLATE_NOOP("MessageCatalogue", "An Unknown Error Occured"),
    QT_TRANSLATE_NOOP("MessageCatalogue", "Message"),
};

// Stops the build when a row is added or lost without this count being changed too. It checks the
// count alone: the ascending order and the uniqueness of the numbers, which the binary search
// needs, have to be kept by hand when a row is inserted.
static_assert(std::size(kCatalogue) == 97, "the catalogue has 97 numbers");

} // namespace

// Finds the row by binary search, so a row out of order could be missed although it is in the
// table. A number in a gap, such as 21 between 20 and 24, gives nullopt; the caller chooses what
// to show instead.
std::optional<std::string> MessageCatalogueText(int number)
{
    // Gives the first row whose number is not below the one asked for, which need not be an exact
    // match: 20 lands on its own row, 21 lands on the row of 24.
    auto it = std::lower_bound(std::begin(kCatalogue), std::end(kCatalogue), number,
                               [](const Entry& e, int n) { return e.number < n; });
    // The end has to be tested first, because a number above the last row leaves no row to read.
    // The second test turns away a neighbour, as when 21 was asked for and the row of 24 was
    // found.
    if (it == std::end(kCatalogue) || it->number != number)
        return std::nullopt;
    return std::string(it->text);
}

// Copies the numbers in table order, so the ascending result rests on the table being sorted;
// nothing is sorted here.
std::vector<int> MessageCatalogueNumbers()
{
    std::vector<int> out;
    for (const Entry& e : kCatalogue)
        out.push_back(e.number);
    return out;
}

// Works in two separate steps, range first and catalogue second. Number 48 with the detail "Table
// unknown" gives the caption "Error", the summary "SQL Error" and the detail shown. Number 21 with
// the same detail also gives "Error", but has no entry, so the detail becomes the summary and is
// not shown a second time.
NumberedMessageText MakeNumberedMessage(int number, const std::string& rawDetail)
{
    // Tidied once here, so that the summary, the detail box and the comparison at the end all work
    // on the same text.
    const std::string detail = TidyMessageText(rawDetail);
    NumberedMessageText m;
    // Kept as passed, with or without an entry or a range; the terminal prints it after "No.".
    m.number = number;
    using Picture = NumberedMessageText::Picture;
    // Both ends of each range count, and the ranges do not overlap, so the order of the branches
    // does not matter. Zero, negative numbers and 10000 match no branch and keep the defaults of
    // NumberedMessageText. A new table row needs a number inside one of these ranges, or its
    // detail would not reach the box.
    if ((number >= 1 && number <= 2999) || (number >= 335544321 && number <= 336920607)) {
        // The caption stays English here; it is marked under the same context as the table's
        // texts, so one translation context serves both.
        m.caption = QT_TRANSLATE_NOOP("MessageCatalogue", "Error");
        m.picture = Picture::Error;
    } else if (number >= 3000 && number <= 5999) {
        // The range alone decides, not the table: 3000 is a warning although the first warning row
        // is 3001.
        m.caption = QT_TRANSLATE_NOOP("MessageCatalogue", "Warning");
        m.picture = Picture::Warning;
    } else if (number >= 6000 && number <= 9999) {
        m.caption = QT_TRANSLATE_NOOP("MessageCatalogue", "Information");
        m.picture = Picture::Information;
    }
    // Each branch above sets a picture other than None, so None means that no range matched. The
    // box then stays empty, but the local detail is still used below: number 0 with "Disk full"
    // gives the summary "Disk full" and an empty m.detail.
    if (m.picture != Picture::None)
        m.detail = detail;
    // The catalogue goes first, so a known number keeps its fixed summary whatever the detail
    // says. Without an entry the summary is still not left empty, since kUnknownErrorText replaces
    // an empty detail.
    if (auto text = MessageCatalogueText(number))
        m.summary = *text;
    else
        m.summary = detail.empty() ? std::string(kUnknownErrorText) : detail;
    // True only for a number with an entry: without one the summary is the detail itself, or the
    // detail is empty. The comparison also hides a detail that merely repeats the entry, such as
    // "SQL Error" for number 48.
    m.detailShown = !detail.empty() && detail != m.summary;
    return m;
}

} // namespace voriz
