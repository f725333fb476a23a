#pragma once

// Internal to src/db: the pieces of Firebird's object API that the layer's files share.

#include <firebird/Interface.h>

#include <string>

#include "db/Types.h"

namespace sc::db::fb {

using namespace Firebird;

IMaster* Master();
IProvider* Provider();
IUtil* Util();

// Character set ids as the engine numbers them.
constexpr unsigned kCharsetNone = 0;
constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetUtf8 = 4;

// A status object owned by one user at a time, with the wrapper that turns failures into FbException.
class Status {
public:
    Status() : status_(Master()->getStatus()), wrapper_(status_) {}
    ~Status() { status_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    ThrowStatusWrapper* get() { return &wrapper_; }

private:
    IStatus* status_;
    ThrowStatusWrapper wrapper_;
};

// The engine's failure as a DbError: its message as the engine formats it, its kind, and the
// violated constraint for a duplicate key. `broken` tells whether the failure ends the attachment.
DbError ToDbError(IStatus* status, bool* broken = nullptr);

// Database parameter block for attaching or creating.
std::string BuildDpb(const ConnectionParams& params, bool create, const std::string& charset = {},
                     unsigned pageSize = 0, bool forcedWrites = true);

}  // namespace sc::db::fb
