#pragma once
// The numbered messages of the message window: a fixed English summary per number.
#include <optional>
#include <string>
#include <vector>

namespace voriz {

// Message numbers the program passes.
inline constexpr int kMsgViewList = 19;
inline constexpr int kMsgRoleList = 28;
inline constexpr int kMsgProcedureList = 32;
inline constexpr int kMsgFunctionList = 33;
inline constexpr int kMsgGeneratorList = 34;
inline constexpr int kMsgExceptionList = 35;
inline constexpr int kMsgFilterList = 36;
inline constexpr int kMsgColumnList = 37;
inline constexpr int kMsgIndexList = 38;
inline constexpr int kMsgForeignKeyList = 39;
inline constexpr int kMsgUniqueList = 40;
inline constexpr int kMsgCheckList = 41;
inline constexpr int kMsgTriggerList = 42;
inline constexpr int kMsgSqlError = 48;
inline constexpr int kMsgBlobNotGraphic = 59;
inline constexpr int kMsgFileOpen = 61;
inline constexpr int kMsgObjectProperties = 68;

// The text shown for a number without an entry and an empty detail.
inline constexpr const char* kUnknownErrorText = "An Unknown Error Occured";

// The catalogue text of a number, or nothing when the number has no entry.
std::optional<std::string> MessageCatalogueText(int number);

// Every number of the catalogue, ascending.
std::vector<int> MessageCatalogueNumbers();

} // namespace voriz
