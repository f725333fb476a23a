/*
 * Holds the process-wide entry points into Firebird's object API and the two helpers the layer
 * shares. One helper turns an engine status into a DbError with a trimmed message, a kind and a
 * constraint name; the other builds the database parameter block for attach or create. The entry
 * points are function-local statics fetched once, on first call, and Provider and Util both go
 * through Master.
 */
#include "db/FbApi.h"

#include <string_view>
#include <vector>

#include "db/Connection.h"

namespace sc::db::fb {

IMaster* Master() {
    static IMaster* master = fb_get_master_interface();
    return master;
}

IProvider* Provider() {
    static IProvider* provider = Master()->getDispatcher();
    return provider;
}

IUtil* Util() {
    static IUtil* util = Master()->getUtilInterface();
    return util;
}

DbError ToDbError(IStatus* status, bool* broken) {
    std::vector<char> text(8192);
    // The library formats the message into a fixed 8192-byte buffer, which is then read as a C
    // string.
    Util()->formatStatus(text.data(), static_cast<unsigned>(text.size()), status);
    std::string message(text.data());
    // Where inside an EXECUTE BLOCK the failure happened says nothing to whoever reads the message.
    std::string kept;
    // Drops every line that begins with "At block line:", with or without one leading '-'. Each
    // kept line keeps its own newline.
    for (std::size_t start = 0; start < message.size();) {
        std::size_t end = message.find('\n', start);
        end = end == std::string::npos ? message.size() : end + 1;
        const std::string_view line(message.data() + start, end - start);
        if (line.substr(line.starts_with('-') ? 1 : 0).rfind("At block line:", 0) != 0) kept += line;
        start = end;
    }
    message = std::move(kept);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();

    ErrorKind kind = ErrorKind::Other;
    std::string constraint;
    std::int64_t first = 0;
    bool ends = false;
    bool wantName = false;  // the next string argument names the violated constraint or index
    const intptr_t* v = status->getErrors();
    // The status vector is a run of tags, each followed by its values, ending at isc_arg_end. Each
    // case must consume exactly the values its tag carries, or the walk loses step.
    for (const intptr_t* p = v; p && *p != isc_arg_end;) {
        const intptr_t tag = *p++;
        switch (tag) {
            case isc_arg_gds: {
                const intptr_t code = *p++;
                // first keeps the first engine code in the vector (0 while none has been seen).
                if (first == 0) first = code;
                // A new code cancels a pending name request, so only a string argument right after
                // the duplicate-key code is taken as the constraint.
                wantName = false;
                switch (code) {
                    case isc_lock_conflict:
                    case isc_update_conflict:
                    case isc_deadlock:
                    case isc_lock_timeout:
                        // The first code that maps to a kind decides it. A lock conflict followed
                        // by a duplicate key stays RecordLocked.
                        if (kind == ErrorKind::Other) kind = ErrorKind::RecordLocked;
                        break;
                    case isc_unique_key_violation:
                    case isc_no_dup:
                        if (kind == ErrorKind::Other) kind = ErrorKind::UniqueKeyViolated;
                        // Only the first duplicate-key code asks for a name; once one is found,
                        // later ones leave it.
                        wantName = constraint.empty();
                        break;
                    case isc_network_error:
                    case isc_net_read_err:
                    case isc_net_write_err:
                    case isc_conn_lost:
                    case isc_lost_db_connection:
                    case isc_bad_db_handle:
                    case isc_att_shutdown:
                    case isc_shutdown:
                    case isc_shutinprog:
                        // These codes mark the attachment as gone whatever the kind, which reaches
                        // callers through broken.
                        ends = true;
                        break;
                    default:
                        break;
                }
                break;
            }
            case isc_arg_string:
            case isc_arg_interpreted:
            case isc_arg_sql_state: {
                const char* s = reinterpret_cast<const char*>(*p++);
                // Only isc_arg_string can supply the name. The other string-like tags carry one
                // pointer, which is consumed and ignored.
                if (wantName && tag == isc_arg_string && s) {
                    constraint = s;
                    wantName = false;
                }
                break;
            }
            case isc_arg_cstring: {
                // A counted string carries two values: the length, then the pointer.
                const auto len = static_cast<std::size_t>(*p++);
                const char* s = reinterpret_cast<const char*>(*p++);
                if (wantName && s) {
                    constraint.assign(s, len);
                    wantName = false;
                }
                break;
            }
            default:
                // Any other tag, such as a number, carries one value, which is skipped.
                ++p;
                break;
        }
    }
    // broken is written only when the caller passed one.
    if (broken) *broken = ends;
    return DbError(message, kind, constraint, first);
}

std::string BuildDpb(const ConnectionParams& params, bool create, const std::string& charset,
                     unsigned pageSize, bool forcedWrites) {
    Status st;
    IXpbBuilder* dpb = Util()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0);
    try {
        // User and password go in only when set, and the connection character set is always UTF8.
        // The create-only items are added only when create is true, with charset and page size
        // only when given (non-empty, non-zero).
        if (!params.user.empty()) dpb->insertString(st.get(), isc_dpb_user_name, params.user.c_str());
        if (!params.password.empty()) dpb->insertString(st.get(), isc_dpb_password, params.password.c_str());
        dpb->insertString(st.get(), isc_dpb_lc_ctype, "UTF8");
        // A server that does not answer fails the attach instead of holding its thread.
        dpb->insertInt(st.get(), isc_dpb_connect_timeout, kConnectTimeoutSeconds);
        if (create) {
            dpb->insertInt(st.get(), isc_dpb_sql_dialect, 3);
            if (!charset.empty()) dpb->insertString(st.get(), isc_dpb_set_db_charset, charset.c_str());
            if (pageSize) dpb->insertInt(st.get(), isc_dpb_page_size, static_cast<int>(pageSize));
            dpb->insertInt(st.get(), isc_dpb_force_write, forcedWrites ? 1 : 0);
        }
        // The buffer belongs to the builder, so it is copied out before dispose.
        std::string out(reinterpret_cast<const char*>(dpb->getBuffer(st.get())),
                        dpb->getBufferLength(st.get()));
        dpb->dispose();
        return out;
    } catch (const FbException& e) {
        // The builder is disposed on failure too, then the engine status becomes a DbError.
        dpb->dispose();
        throw ToDbError(e.getStatus());
    }
}

}  // namespace sc::db::fb
