/*
 * Implements the command queue over a vector: New and Add append and return the new index, while
 * Insert, Objects, Extract and Delete work by index, each checked first so a bad index raises
 * std::out_of_range.
 */
#include "terminal/MTerComandos.h"

#include <stdexcept>
#include <string>

namespace sc {

std::size_t TMTerComandos::New(Bytes comando, int timeOut) {
    return Add(TMTerComando(std::move(comando), timeOut));
}

std::size_t TMTerComandos::Add(TMTerComando comando) {
    items_.push_back(std::move(comando));
    return items_.size() - 1;
}

void TMTerComandos::Insert(std::size_t index, TMTerComando comando) {
    // The count itself is a valid position, which appends at the end.
    CheckIndex(index, items_.size() + 1);
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(comando));
}

TMTerComando& TMTerComandos::Objects(std::size_t index) {
    CheckIndex(index, items_.size());
    return items_[index];
}

const TMTerComando& TMTerComandos::Objects(std::size_t index) const {
    CheckIndex(index, items_.size());
    return items_[index];
}

TMTerComando TMTerComandos::Extract(std::size_t index) {
    CheckIndex(index, items_.size());
    auto item = std::move(items_[index]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    return item;
}

void TMTerComandos::Delete(std::size_t index) {
    // Shares Extract's index check and discards the item it moves out.
    Extract(index);
}

void TMTerComandos::CheckIndex(std::size_t index, std::size_t count) const {
    if (index >= count)
        throw std::out_of_range("Índice da lista fora dos limites (" + std::to_string(index) + ")");
}

}  // namespace sc
