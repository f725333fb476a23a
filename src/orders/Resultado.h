#pragma once

#include <string>
#include <utility>
#include <variant>

// How a routine of the orders side fails: it returns its result or a Falha, and raises nothing for a
// failure it knows. The edges translate a Falha once each: the HTTP events into a reply, the terminal
// flow into the message on the display, the drain into the operator's log.
namespace sc::orders {

struct Falha {
    std::string texto;     // the operator's line on what went wrong
    bool doBanco = false;  // the line carries the database's own text (statements, paths): not for the apps
};

template <class T>
class [[nodiscard]] Resultado {
public:
    // Implicit both ways: a routine returns its value or its failure as it has it.
    Resultado(T valor) : v_(std::move(valor)) {}
    Resultado(Falha falha) : v_(std::move(falha)) {}

    bool Ok() const { return v_.index() == 0; }
    explicit operator bool() const { return Ok(); }
    const T& operator*() const { return std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    const Falha& Erro() const { return std::get<1>(v_); }

private:
    std::variant<T, Falha> v_;
};

}  // namespace sc::orders
