/*
 * Holds the interpreter's named settings in one global map and reads them by type; a read before
 * FillIsqlSettings has run gets the caller's fallback.
 */
#include "isql/isql_settings.h"

namespace voriz {

std::map<std::string, IsqlValue> IsqlSettings;

void FillIsqlSettings()
{
    IsqlSettings.clear();
    IsqlSettings["ClearInput"] = true;
    // The explicit std::string matters: a bare literal may convert to the variant's bool instead.
    IsqlSettings["CharacterSet"] = std::string("None");
    IsqlSettings["ISQLTerminator"] = std::string(";");
    IsqlSettings["DefaultDialect"] = 3;
}

bool IsqlBool(const std::string& name, bool fallback)
{
    // Uses find, as operator[] would insert an entry for an unknown name.
    auto it = IsqlSettings.find(name);
    if (it == IsqlSettings.end() || !std::holds_alternative<bool>(it->second))
        return fallback;
    return std::get<bool>(it->second);
}

int IsqlInt(const std::string& name, int fallback)
{
    auto it = IsqlSettings.find(name);
    // No conversion between types: asking for "ClearInput" here gives the fallback, not 1.
    if (it == IsqlSettings.end() || !std::holds_alternative<int>(it->second))
        return fallback;
    return std::get<int>(it->second);
}

std::string IsqlText(const std::string& name, const std::string& fallback)
{
    auto it = IsqlSettings.find(name);
    if (it == IsqlSettings.end() || !std::holds_alternative<std::string>(it->second))
        return fallback;
    return std::get<std::string>(it->second);
}

} // namespace voriz
