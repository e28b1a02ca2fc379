#pragma once
// What a statement of a script run did, as reported through TIBSQLObj::OnISQLEvent.
#include <functional>
#include <string>
#include <variant>

namespace voriz {

namespace db { class Database; }

enum TSQLEvent {
    evDrop = 0,
    evAlter = 1,
    evConnect = 2,
    evCreate = 3,
    evEndTransaction = 4,
    evOtherDDL = 5,
    evDialect = 6,
    evDML = 7,
    evAutoDDL = 8,
};

enum TSQLSubEvent {
    subTable = 0,
    subTrigger = 1,
    subProcedure = 2,
    subDomain = 3,
    subFilter = 4,
    subExternalFunction = 5,
    subException = 6,
    subDatabase = 7,
    subNone = 8,
    subView = 9,
    subRole = 10,
    subGenerator = 11,
    subDialect1 = 12,
    subDialect2 = 13,
    subDialect3 = 14,
    subAutoDDL = 15,
};

// Event data: a text (UTF-8), an integer or a boolean. Kept in this order of alternatives.
using TEventData = std::variant<std::string, long long, bool>;

// OnISQLEvent(ISQLEvent, ISQLSubEvent, Data, Database)
using TISQLEvent = std::function<void(TSQLEvent, TSQLSubEvent, const TEventData&, db::Database*)>;
// OnDataOutput(Info)
using TDataOutput = std::function<void(const std::string&)>;

const char* SQLEventName(TSQLEvent e);
const char* SQLSubEventName(TSQLSubEvent s);
// "text", "123", "true"/"false".
std::string EventDataText(const TEventData& d);

} // namespace voriz
