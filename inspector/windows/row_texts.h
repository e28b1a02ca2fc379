#pragma once
// What the inspector's lists show of the fixed texts in the metadata rows (TdmMain): the
// column captions, and the values the catalogue words for itself (Yes/No, NO, FULL,
// RESTRICT, trigger types, Input/Output, ...), in the windows' language. Names, data
// types, defaults and sources are shown as they are.
#include <QString>

#include <string>

namespace voriz::objview {

// A caption of a row list's header.
QString RowCaption(const std::string& caption);
// A value of the column with that caption (an empty caption: a field beyond the captions).
QString RowValue(const std::string& caption, const std::string& value);

} // namespace voriz::objview
