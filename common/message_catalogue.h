#pragma once
// The numbered messages of the message window: a fixed English summary per number, and what
// the window (or a terminal) shows for a number and a detail text.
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
// The caption of a message out of every range (the window's design).
inline constexpr const char* kMessageCaption = "Message";

// The catalogue text of a number, or nothing when the number has no entry.
std::optional<std::string> MessageCatalogueText(int number);

// Every number of the catalogue, ascending.
std::vector<int> MessageCatalogueNumbers();

// What a numbered message shows. The number's range gives caption and picture: 1-2999 and
// the client library's codes 335544321-336920607 "Error", 3000-5999 "Warning", 6000-9999
// "Information"; a number out of every range keeps the window's design (caption "Message",
// no picture, an empty detail box).
struct NumberedMessageText {
    enum class Picture { None, Warning, Information, Error };
    int number = 0;
    std::string caption = kMessageCaption;
    Picture picture = Picture::None;
    std::string summary;        // the catalogue's text; without an entry the detail
                                // (kUnknownErrorText when that is empty)
    std::string detail;         // the detail box's text ("" out of every range)
    bool detailShown = false;   // the detail says more than the summary
};

// The message for a number and a detail text (cleaned with TidyMessageText first).
NumberedMessageText MakeNumberedMessage(int number, const std::string& detail);

} // namespace voriz
