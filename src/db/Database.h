#pragma once

#include <string>

#include "db/Types.h"

namespace sc::db {

// The database name the client library attaches to: the file path as it stands for local access
// (embedded engine), "host/port:path" or "host:path" over TCP.
std::string AttachString(const ConnectionParams& params);

struct CreateOptions {
    std::string charset = "UTF8";  // the database's default character set, e.g. "WIN1252"
    unsigned pageSize = 8192;
    bool forcedWrites = true;  // off only for throw-away databases (tests): commits skip the disk flush
};

// Creates a new, empty database file; fails when the file exists.
void CreateDatabase(const ConnectionParams& params, const CreateOptions& options = {});

// Removes a database and its file. Every other attachment to it must be closed first.
void DropDatabase(const ConnectionParams& params);

}  // namespace sc::db
