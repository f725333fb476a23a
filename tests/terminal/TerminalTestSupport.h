#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "terminal/MTerClass.h"
#include "terminal/MTerComandos.h"
#include "util/ControlBytesText.h"

namespace sc::testing {

// The terminal server as a model sees it. T is deliberately not a round number, so a time-out that
// comes from the owner is told apart from a constant.
struct FakeOwner final : MTerOwner {
    static constexpr int kT = 777;
    int timeOut = kT;
    int colunas = 20;
    Bytes terminador;
    Bytes terminadorBalanca = "\x03";
    int keepAlive = 0;

    int TimeOut() const override { return timeOut; }
    int DisplayColunas() const override { return colunas; }
    Bytes TerminadorAsc() const override { return terminador; }
    Bytes TerminadorBalancaAsc() const override { return terminadorBalanca; }
    int KeepAlive() const override { return keepAlive; }
    void SetKeepAlive(int seconds) override { keepAlive = seconds; }
};

// "33 00 01 00 00" -> the five bytes.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        digits.push_back(c);
        if (digits.size() == 2) {
            out.push_back(static_cast<char>(std::stoi(digits, nullptr, 16)));
            digits.clear();
        }
    }
    EXPECT_TRUE(digits.empty()) << "odd hex text: " << text;
    return out;
}

// One appended command as the tables write it: its bytes and its time-out (tags stay 0 in models).
struct Item {
    Bytes bytes;
    int timeOut;
    bool operator==(const Item&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Item& i) {
        return os << "{" << BytesToLogForm(i.bytes) << ", " << i.timeOut << "}";
    }
};

inline std::vector<Item> Items(const TMTerComandos& comandos) {
    std::vector<Item> out;
    for (const auto& c : comandos) {
        EXPECT_EQ(c.Tag(), TMTerComando::kTagComando);
        out.push_back({c.Comando(), c.TimeOut()});
    }
    return out;
}

// What an operation leaves in an empty queue.
template <typename Op>
std::vector<Item> Appended(TMTerClass& model, Op op) {
    TMTerComandos comandos;
    op(model, comandos);
    return Items(comandos);
}

// A row of a model's command table.
struct CommandCase {
    std::string name;
    std::function<void(TMTerClass&, TMTerComandos&)> op;
    std::vector<Item> expected;
};

inline void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace sc::testing
