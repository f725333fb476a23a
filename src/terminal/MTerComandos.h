#pragma once

#include <cstddef>
#include <deque>
#include <utility>

#include "terminal/Bytes.h"

namespace sc {

// One queued command for a terminal: the bytes to send, how to wait for the terminal afterwards, and
// what the reply means.
class TMTerComando {
public:
    // Tags: what the terminal's reply to this command is.
    static constexpr int kTagComando = 0;  // plain command: an acknowledgement or key data
    static constexpr int kTagPeso = 1;     // weight request: the reply is a weight
    static constexpr int kTagOnLine = 2;   // on-line query

    // TimeOut in ms: > 0 wait up to this long for the reply before the next command; 0 do not wait;
    // < 0 hold: wait for the reply, and send nothing else before |TimeOut| ms after this one went out.
    TMTerComando(Bytes comando, int timeOut) : comando_(std::move(comando)), timeOut_(timeOut) {}

    const Bytes& Comando() const { return comando_; }
    int TimeOut() const { return timeOut_; }
    void SetTimeOut(int timeOut) { timeOut_ = timeOut; }
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    bool operator==(const TMTerComando&) const = default;

private:
    Bytes comando_;
    int timeOut_;
    int tag_ = kTagComando;
};

// A terminal's command queue, oldest first. Models append to it; the connection takes from the front.
class TMTerComandos {
public:
    // Appends a plain command and returns its index.
    std::size_t New(Bytes comando, int timeOut);
    std::size_t Add(TMTerComando comando);
    void Insert(std::size_t index, TMTerComando comando);  // index may equal Count()

    // Read or replace by index; an index outside the list raises std::out_of_range.
    TMTerComando& Objects(std::size_t index);
    const TMTerComando& Objects(std::size_t index) const;

    // The command appended last (the connection marks a weight request or on-line query through it).
    TMTerComando& Last() { return Objects(Count() - 1); }

    // Removes the command at index and hands it over (the connection sends the front one).
    TMTerComando Extract(std::size_t index);
    void Delete(std::size_t index);
    void Clear() { items_.clear(); }

    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    void CheckIndex(std::size_t index, std::size_t count) const;

    std::deque<TMTerComando> items_;
};

}  // namespace sc
