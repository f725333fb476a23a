#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "support/EventServer.h"
#include "support/HttpClient.h"
#include "support/TestDatabase.h"

namespace sc::test {

// The waiter apps' server on a free local port, answering from a fresh sample database.
class ServidorDeEventos {
public:
    ServidorDeEventos() : db_(TestDatabase::Options{.schema = true, .sample = true}) {
        db_.UseInSettings();
        SettingsStore::Instance().Update([](Settings& s) {
            s.edt_empresa = "1";
            s.ORDEM = "A";
            s.LIMITECREDITO = "N";
        });
    }

    HttpReply Get(const std::string& target) { return server_.Get(target); }
    int Port() const { return server_.Port(); }
    TestDatabase& Db() { return db_; }

private:
    TestDatabase db_;
    EventServer server_;
};

// The raw JSON values of one key, in reply order: numbers and null as written, texts without quotes.
inline std::vector<std::string> Valores(const std::string& corpo, const std::string& chave) {
    std::vector<std::string> valores;
    const std::regex campo("\"" + chave + "\": (\"((?:[^\"\\\\]|\\\\.)*)\"|[^,}]+)");
    for (std::sregex_iterator it(corpo.begin(), corpo.end(), campo), fim; it != fim; ++it)
        valores.push_back((*it)[2].matched ? (*it)[2].str() : (*it)[1].str());
    return valores;
}

inline std::string Juntos(const std::vector<std::string>& valores) {
    std::string s;
    for (const auto& v : valores) s += (s.empty() ? "" : ",") + v;
    return s;
}

}  // namespace sc::test
