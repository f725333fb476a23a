#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakePrinters.h"
#include "support/CapturedMessages.h"
#include "support/TestDatabase.h"

namespace sc::testing {

// The test database with the sample rows, the settings boxes pointing at it, the company loaded into
// TGlobal, the shared connection open, a temporary executable folder and printers that are folders:
// "Cozinha", "Bar" and "Caixa" (the default printer).
class PrintDb {
public:
    PrintDb();
    ~PrintDb();

    test::TestDatabase& Db() { return *db_; }
    FakePrinters& Printers() { return *printers_; }
    const std::filesystem::path& ExeDir() const { return exeDir_; }

    // Stores a template file under a report code (RELATORIOARQUIVO.ARQUIVO).
    void StoreTemplate(int code, const std::string& xml);
    // Stores one of the shipped templates (src/printing/templates/<name>.xml).
    void StoreShippedTemplate(int code, const std::string& name);
    // Runs a statement on a connection of its own.
    void Exec(const std::string& sql);
    // Loads the company and user 1 into TGlobal again (after the test changed them).
    void ReloadCompany();
    // An open order at table 2 with its items (sequence, product id), none printed yet.
    void PedidoAberto(int pedido, const std::vector<std::pair<int, int>>& itens);
    void ItemNaoImpresso(int pedido, int seq, int produto);
    // An item's PEVI_IMPRESSO, "?" when there is no such item.
    std::string Impresso(int pedido, int seq);

private:
    std::unique_ptr<test::TestDatabase> db_;
    std::shared_ptr<FakePrinters> printers_;
    std::filesystem::path exeDir_;
};

std::string ShippedTemplate(const std::string& name);

}  // namespace sc::testing
