#pragma once

#include <memory>

#include "core/Settings.h"
#include "db/Connection.h"
#include "db/Pool.h"

namespace sc {

// The database module: the shared connection `Con` of the main thread (sales flow, report picker,
// report templates) and the queue table the system owns.
class TDados {
public:
    TDados();
    ~TDados();

    // Start-up, after Conf.ini has been read: opens `Con` with the file's values as they stand
    // (BANCO, USUARIO, SENHA, HOST, PORTA) and creates the queue table when it is missing. Any
    // failure shows "Erro ao acessar o banco" and leaves `Con` closed; the start-up goes on.
    void AbrirConexao(const db::ConnectionParams& conf);

    // Probes for TB_FILA_SERVIDOR_KZ and runs ScriptItens when the probe fails.
    void CriarTabelas();
    // Makes sure the back office's item table has the index that the release of an order's held-back
    // items needs; an index the back office already has on those columns serves. A failure (the table in
    // use, no rights) is one line in the log: start-up goes on without it.
    void CriarIndiceDeItens();

    // The shared connection. Closed (start-up failed) or broken: connects again with the
    // parameters it was opened with; throws db::DbError when that fails. Main thread only.
    db::Connection& Con();
    bool Conectado() const { return con_ != nullptr; }
    // What `Con` was opened with (the reads of other threads open their own attachment with these).
    // Main thread only.
    const db::ConnectionParams& Parametros() const { return params_; }

    // Error event of `Con`: logs a locked record and the orders' unique key.
    void ConError(const db::DbError& error);

    // Closes `Con` (shutdown, tests).
    void Fechar();

private:
    void Conectar();

    db::ConnectionParams params_;
    std::unique_ptr<db::Connection> con_;
};

// The process-wide database module.
TDados& Dados();

// The private connection of one database operation: reaches the database that the settings boxes
// name at this moment, is used by one operation only, and goes back when the lease ends (anything
// left open is rolled back). Throws db::DbError when it cannot connect.
db::Pool::Lease ConexaoPrivada();
// The same, from a snapshot the operation already took (its other settings then agree with it).
db::Pool::Lease ConexaoPrivada(const Settings& settings);

}  // namespace sc
