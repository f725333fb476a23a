#pragma once

#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Types.h"

namespace sc::json {

// The row-list reply: a query's rows as a JSON array of objects, e.g.
// [{"PEV_ID": 7, "MSA_CODIGO": "A1"}, {...}]; no rows give []. Labels go out as the engine reports
// them, unescaped; each value is written by its column's kind (see EncodeValue).
std::string EncodeRows(const db::ResultSet& rows);

// One field value by its column kind (NULL is null whatever the kind).
std::string EncodeValue(db::ColumnKind kind, const db::Value& value);

// Builds the same array one row at a time.
class RowWriter {
public:
    explicit RowWriter(const std::vector<db::Column>& columns);
    void Add(const std::vector<db::Value>& values);
    std::string Finish();

private:
    const std::vector<db::Column>& columns_;
    std::string out_;
    bool first_ = true;
};

}  // namespace sc::json
