/*
 * Creates and drops database files through the client library's dispatcher. Each call builds the
 * attach name with AttachString and the parameter block with fb::BuildDpb, and any engine failure
 * leaves as a DbError.
 */
#include "db/Database.h"

#include "db/FbApi.h"

namespace sc::db {

// An empty host means local access, so the path goes through unchanged. Example: host "::1", port
// "3050", database "/data/a.fdb" gives "[::1]/3050:/data/a.fdb"; host "srv" with no port gives
// "srv:/data/a.fdb".
std::string AttachString(const ConnectionParams& params) {
    if (params.host.empty()) return params.database;
    std::string host = params.host;
    // A colon in the host would read as the separator before the path, so an unbracketed IPv6
    // address is bracketed.
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";  // IPv6
    if (!params.port.empty()) host += "/" + params.port;
    return host + ":" + params.database;
}

void CreateDatabase(const ConnectionParams& params, const CreateOptions& options) {
    const std::string dpb =
        fb::BuildDpb(params, true, options.charset, options.pageSize, options.forcedWrites);
    const std::string name = AttachString(params);
    fb::Status st;
    try {
        fb::IAttachment* attachment =
            fb::Provider()->createDatabase(st.get(), name.c_str(), static_cast<unsigned>(dpb.size()),
                                           reinterpret_cast<const unsigned char*>(dpb.data()));
        // The attachment exists only to create the file and is not kept.
        attachment->detach(st.get());
    } catch (const fb::FbException& e) {
        throw fb::ToDbError(e.getStatus());
    }
}

void DropDatabase(const ConnectionParams& params) {
    const std::string dpb = fb::BuildDpb(params, false);
    const std::string name = AttachString(params);
    fb::Status st;
    fb::IAttachment* attachment = nullptr;
    try {
        attachment = fb::Provider()->attachDatabase(st.get(), name.c_str(), static_cast<unsigned>(dpb.size()),
                                                    reinterpret_cast<const unsigned char*>(dpb.data()));
        attachment->dropDatabase(st.get());
    } catch (const fb::FbException& e) {
        // The attachment is still null when the attach itself failed. Otherwise the drop failed,
        // for instance while other attachments were open, and the handle is detached (or released
        // if detach fails too) before the error is thrown.
        if (attachment) {
            fb::Status st2;
            try {
                attachment->detach(st2.get());
            } catch (const fb::FbException&) {
                attachment->release();
            }
        }
        throw fb::ToDbError(e.getStatus());
    }
}

}  // namespace sc::db
