#include "common/message_catalogue.h"

#include <algorithm>
#include <iterator>

#include "common/utility.h"

namespace voriz {

namespace {

struct Entry {
    int number;
    const char* text;
};

// Sorted by number.
constexpr Entry kCatalogue[] = {
    // Errors of the tool itself.
    {1, "Initialization failure."},
    {2, "Unable to connect to the server."},
    {3, "Unable to disconnect from the server."},
    {4, "Unable to connect to the database."},
    {5, "Unable to disconnect from the database."},
    {6, "Unable to create the database."},
    {7, "Unable to drop the database."},
    {8, "Unable to start a transaction."},
    {9, "Unable to commit the transaction."},
    {10, "Unable to roll back the transaction."},
    {11, "Unable to prepare the statement."},
    {12, "Unable to execute the statement."},
    {13, "Unable to open the query."},
    {14, "Unable to retrieve the database properties."},
    {15, "Unable to change the database properties."},
    {16, "Unable to retrieve a list of databases."},
    {17, "Unable to retrieve a list of tables."},
    {18, "Unable to retrieve a list of domains."},
    {19, "Unable to retrieve a list of views."},
    {20, "Unable to retrieve a list of users."},
    {24, "Unable to add the user."},
    {25, "Unable to modify the user."},
    {26, "Unable to delete the user."},
    {27, "Unable to retrieve the database statistics."},
    {28, "Unable to retrieve a list of roles."},
    {29, "Unable to grant the privilege."},
    {30, "Unable to revoke the privilege."},
    {31, "Unable to retrieve a list of privileges."},
    {32, "Unable to retrieve a list of procedures."},
    {33, "Unable to retrieve a list of functions."},
    {34, "Unable to retrieve a list of generators."},
    {35, "Unable to retrieve a list of exceptions."},
    {36, "Unable to retrieve a list of blob filters."},
    {37, "Unable to retrieve a list of columns."},
    {38, "Unable to retrieve a list of indices."},
    {39, "Unable to retrieve a list of referential constraints."},
    {40, "Unable to retrieve a list of unique constraints."},
    {41, "Unable to retrieve a list of check constraints."},
    {42, "Unable to retrieve a list of triggers."},
    {43, "An error occured while attempting to extract metadata information."},
    {44, "Unable to retrieve the server log."},
    {45, "Unable to retrieve the server properties."},
    {46, "Unable to back up the database."},
    {47, "Unable to restore the database."},
    {48, "SQL Error"},
    {49, "Unable to validate the database."},
    {50, "Unable to sweep the database."},
    {51, "Unable to shut down the database."},
    {52, "Unable to bring the database online."},
    {53, "Unable to set the SQL dialect."},
    {54, "Unable to change the number of page buffers."},
    {55, "Unable to change the forced writes setting."},
    {56, "Unable to load the script file."},
    {57, "Unable to save the script file."},
    {58, "Unable to save the output file."},
    {59, "Unable to display blob.  The format is not graphical."},
    {60, "Unable to display the blob as text."},
    {61, "Error occured opening file."},
    {62, "Unable to read the configuration file."},
    {63, "Unable to write the configuration file."},
    {64, "The database file name is not valid."},
    {65, "The server name is not valid."},
    {66, "The user name or password is not valid."},
    {67, "Unable to retrieve a list of dependencies."},
    {68, "Unable to retrieve properties for the object"},
    {69, "Unable to retrieve a list of permissions."},
    // Warnings.
    {3001, "Insufficient rights for this operation."},
    {3002, "The database is already connected."},
    {3003, "The object is not available in this database."},
    {3004, "The changes have not been saved."},
    {3005, "The operation was cancelled."},
    {3006, "The file name specified may contain a server name.\r\nSome operations may not work correctly."},
    // Information.
    {6000, "The operation completed."},
    {6001, "Database connected."},
    {6002, "Database disconnected."},
    {6003, "Database created."},
    {6004, "Database backup done."},
    {6005, "Database restore done."},
    {6006, "Transaction committed."},
    {6007, "SQL script done."},
    {6008, "Transaction rolled back."},
    // Status codes of the database client.
    {335544373, "An unknown error attempting to open a file on the server."},
    {335740930, "A user name and password are required."},
    {335740932, "Unable to open the security database."},
    {335740948, "The user name must not be empty."},
    {335740951, "The password must not be empty."},
    {336330754, "Unable to open the backup file."},
    {336330766, "The database could not be restored from the backup file."},
    {336723983, "Unable to read the security database."},
    {336723986, "Unable to add the user to the security database."},
    {336723987, "Unable to modify the user in the security database."},
    {336723988, "Unable to delete the user from the security database."},
    {336723989, "The user name is not valid."},
    {336723990, "The information for the user was not found."},
    {336723991, "The user name is too long."},
    {336723992, "The password is too long."},
    {336723996, "The user already exists."},
};

static_assert(std::size(kCatalogue) == 97, "the catalogue has 97 numbers");

} // namespace

std::optional<std::string> MessageCatalogueText(int number)
{
    auto it = std::lower_bound(std::begin(kCatalogue), std::end(kCatalogue), number,
                               [](const Entry& e, int n) { return e.number < n; });
    if (it == std::end(kCatalogue) || it->number != number)
        return std::nullopt;
    return std::string(it->text);
}

std::vector<int> MessageCatalogueNumbers()
{
    std::vector<int> out;
    for (const Entry& e : kCatalogue)
        out.push_back(e.number);
    return out;
}

NumberedMessageText MakeNumberedMessage(int number, const std::string& rawDetail)
{
    const std::string detail = TidyMessageText(rawDetail);
    NumberedMessageText m;
    m.number = number;
    using Picture = NumberedMessageText::Picture;
    if ((number >= 1 && number <= 2999) || (number >= 335544321 && number <= 336920607)) {
        m.caption = "Error";
        m.picture = Picture::Error;
    } else if (number >= 3000 && number <= 5999) {
        m.caption = "Warning";
        m.picture = Picture::Warning;
    } else if (number >= 6000 && number <= 9999) {
        m.caption = "Information";
        m.picture = Picture::Information;
    }
    if (m.picture != Picture::None)
        m.detail = detail;
    if (auto text = MessageCatalogueText(number))
        m.summary = *text;
    else
        m.summary = detail.empty() ? std::string(kUnknownErrorText) : detail;
    m.detailShown = !detail.empty() && detail != m.summary;
    return m;
}

} // namespace voriz
