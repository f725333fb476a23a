#pragma once

#include <filesystem>
#include <string>

namespace sc {

// Draws the template stored under report code `rel` with order `pedido`'s data (and item `item` for
// the note and sector tickets) through the printers' own path, into `saida` in place of a printer:
// one PDF whose page is as wide and as long as the ticket. The company must be loaded and the
// settings must name the database. Returns why nothing was written; empty when it was.
std::string RenderizarTicket(int rel, int pedido, int item, const std::filesystem::path& saida);

}  // namespace sc
