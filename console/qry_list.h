#pragma once
// The console's query history: a copy of the input text of every completed script run.
#include <string>
#include <vector>

namespace voriz {

class TQryList {
public:
    // Appends a copy of the given lines.
    void RecordText(const std::vector<std::string>& lines) { items_.push_back(lines); }
    std::size_t Count() const { return items_.size(); }
    const std::vector<std::string>& Item(std::size_t i) const { return items_.at(i); }
    void Clear() { items_.clear(); }
private:
    std::vector<std::vector<std::string>> items_;
};

} // namespace voriz
