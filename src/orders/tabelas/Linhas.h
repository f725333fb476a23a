#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace sc::tabelas {

// A statement written as lines, each on a line of its own.
inline std::string Linhas(std::initializer_list<std::string_view> linhas) {
    std::string sql;
    for (const auto linha : linhas) {
        if (!sql.empty()) sql += '\n';
        sql += linha;
    }
    return sql;
}

}  // namespace sc::tabelas
