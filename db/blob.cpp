// Blobs: reading a whole blob and writing bytes into a new one.
#include "db/db_internal.h"

#include <algorithm>

namespace voriz::db {

namespace {

// Throws the failure in st after releasing the blob with release (close or cancel).
[[noreturn]] void FailBlob(const Status& st, isc_blob_handle& bh,
                           ISC_STATUS (*release)(ISC_STATUS*, isc_blob_handle*))
{
    // The error is built from st first, and the release reports into its own st2, so a failing
    // release cannot replace the original cause.
    Error e = Error::FromStatus(st.v);
    Status st2;
    release(&st2, &bh);
    throw e;
}

}  // namespace

std::string ReadBlob(StatementImpl& s, ISC_QUAD id)
{
    NeedConnectedAndActive(s);
    ServerCall call(*s.db, ServerOperation::Blob);
    Status st;
    isc_blob_handle bh = 0;
    isc_open_blob2(&st, &s.db->h, &s.tr->h, &bh, &id, 0, nullptr);
    st.check();
    std::string out;
    char buf[32768];
    for (;;) {
        unsigned short got = 0;
        ISC_STATUS rc = isc_get_segment(&st, &bh, &got, sizeof buf, buf);
        // isc_segment means the segment is longer than buf: the part read is kept and the next
        // call goes on with the rest, so a 40000-byte segment arrives as 32768 and then 7232
        // bytes.
        if (rc == 0 || st.v[1] == isc_segment) {
            out.append(buf, got);
            continue;
        }
        if (st.v[1] == isc_segstr_eof)
            break;
        FailBlob(st, bh, isc_close_blob);
    }
    isc_close_blob(&st, &bh);
    st.check();
    return out;
}

ISC_QUAD WriteBlob(StatementImpl& s, std::string_view bytes)
{
    NeedConnectedAndActive(s);
    ServerCall call(*s.db, ServerOperation::Blob);
    Status st;
    isc_blob_handle bh = 0;
    ISC_QUAD id{};
    isc_create_blob2(&st, &s.db->h, &s.tr->h, &bh, &id, 0, nullptr);
    st.check();
    size_t pos = 0;
    while (pos < bytes.size()) {
        // The length goes to the server as an unsigned short, so long data is split: 70000 bytes
        // become 32768, 32768 and 4464. Empty input skips the loop and yields an empty blob.
        size_t n = std::min<size_t>(bytes.size() - pos, 32768);
        isc_put_segment(&st, &bh, static_cast<unsigned short>(n), bytes.data() + pos);
        // Cancelling discards the half-written blob, where closing would keep it.
        if (st.failed())
            FailBlob(st, bh, isc_cancel_blob);
        pos += n;
    }
    isc_close_blob(&st, &bh);
    st.check();
    return id;
}

}  // namespace voriz::db
