// Database information: the counters of an attachment and single numeric items.
#include "db/db_internal.h"

namespace voriz::db {

namespace {

// Sends a database-information request for items and returns the answer buffer.
template <size_t N>
void RequestInfo(DatabaseImpl& d, const char* items, short itemCount, char (&buf)[N])
{
    // The buffer is taken as an array reference, so its size comes from the type and cannot differ
    // from the real one. A server error throws here, and callers parse buf after a successful
    // request.
    NeedConnected(d);
    Status st;
    ServerCall call(d, ServerOperation::Information);
    isc_database_info(&st, &d.h, itemCount, items, sizeof buf, buf);
    st.check();
}

}  // namespace

std::vector<std::pair<unsigned char, int64_t>> InfoNumbers(const char* buf, size_t size, size_t start)
{
    std::vector<std::pair<unsigned char, int64_t>> items;
    size_t p = start;
    // An entry is one item byte, a two-byte length and the value, so a four-byte counter moves p
    // on by 7. Reading stops at the end or truncation marker and at an entry that would run past
    // the buffer; the entries read so far are still returned.
    while (p + 3 <= size && static_cast<unsigned char>(buf[p]) != isc_info_end) {
        unsigned char item = static_cast<unsigned char>(buf[p]);
        if (item == isc_info_truncated)
            break;
        int len = static_cast<int>(isc_vax_integer(buf + p + 1, 2));
        if (len < 0 || p + 3 + static_cast<size_t>(len) > size)
            break;
        items.emplace_back(item, isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(buf + p + 3),
                                                      static_cast<short>(len)));
        p += 3 + static_cast<size_t>(len);
    }
    return items;
}

DatabaseInfo Database::info()
{
    const char items[] = {isc_info_num_buffers, isc_info_reads, isc_info_writes,
                          isc_info_fetches, isc_info_marks, isc_info_current_memory,
                          isc_info_max_memory, isc_info_end};
    char buf[512] = {};
    RequestInfo(Need(d_), items, sizeof items, buf);
    DatabaseInfo r;
    // Items are matched by code and not by position. One that the server left out keeps the value
    // DatabaseInfo starts with.
    for (const auto& [item, v] : InfoNumbers(buf, sizeof buf)) {
        switch (item) {
        case isc_info_num_buffers: r.numBuffers = v; break;
        case isc_info_reads: r.reads = v; break;
        case isc_info_writes: r.writes = v; break;
        case isc_info_fetches: r.fetches = v; break;
        case isc_info_marks: r.marks = v; break;
        case isc_info_current_memory: r.currentMemory = v; break;
        case isc_info_max_memory: r.maxMemory = v; break;
        default: break;
        }
    }
    return r;
}

int64_t Database::infoItem(unsigned char item)
{
    const char items[] = {static_cast<char>(item), isc_info_end};
    char buf[256] = {};
    RequestInfo(Need(d_), items, sizeof items, buf);
    // An available item is echoed as the first byte of the answer; a different byte there means
    // that no value follows for it.
    if (static_cast<unsigned char>(buf[0]) != item)
        throw Error("Database information item not available: " + std::to_string(item));
    int len = static_cast<int>(isc_vax_integer(buf + 1, 2));
    // Eight bytes is the width of the int64_t result, so a longer answer, such as a text item, is
    // refused.
    if (len < 0 || len > 8)
        throw Error("Database information item is not a number: " + std::to_string(item));
    return isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(buf + 3), static_cast<short>(len));
}

}  // namespace voriz::db
