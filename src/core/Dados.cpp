#include "core/Dados.h"

#include <algorithm>
#include <cctype>

#include "core/Log.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "util/AsciiText.h"

namespace sc {
namespace {

// ScriptItens: the queue table, its key, index, sequence and trigger.
constexpr const char* kScriptItens = R"(CREATE TABLE TB_FILA_SERVIDOR_KZ (
    ID            INTEGER NOT NULL,
    ID_COMANDA    VARCHAR(100),
    ID_PRODUTO    INTEGER,
    QTD           FLOAT,
    VL_TOTAL      FLOAT,
    VL_ADD        FLOAT,
    VL_RET        FLOAT,
    OBS           VARCHAR(1000),
    COMPLEMENTOS  VARCHAR(1000),
    MODO          VARCHAR(300),
    USUARIO       VARCHAR(300),
    MESA          VARCHAR(100),
    PRINT         CHAR(1),
    CLIENTE       VARCHAR(100),
    UNIDADE       VARCHAR(10),
    IMPRESSO      CHAR(1)
);

ALTER TABLE TB_FILA_SERVIDOR_KZ
ADD CONSTRAINT PK_TB_FILA_SERVIDOR_KZ
PRIMARY KEY (ID);

CREATE INDEX TB_FILA_SERVIDOR_KZ_IDX1
ON TB_FILA_SERVIDOR_KZ (IMPRESSO);

CREATE SEQUENCE GEN_TB_FILA_SERVIDOR_KZ_ID;

SET TERM ^ ;

create trigger tb_fila_servidor_kz_bi for tb_fila_servidor_kz
active before insert position 0
as
begin
  if (new.id is null) then
    new.id = gen_id(gen_tb_fila_servidor_kz_id,1);
end^

SET TERM ; ^
)";

// The index that takes the release of an order's held-back items (PEVI_IMPRESSO 'A') straight to them:
// without it that statement reads every item of the order, on every printed item the order gets.
constexpr const char* kIndiceRetidos = "TB_PEDIDO_VENDA_ITEM_KZ_IDX1";

// Whether the item table is there, and whether an active index already leads with the order and the print
// flag (in either order: both are compared for equality), whatever its name.
constexpr const char* kProcurarIndiceRetidos =
    "select (select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'TB_PEDIDO_VENDA_ITEM') as TABELA, "
    "(select count(*) from RDB$INDICES i where i.RDB$RELATION_NAME = 'TB_PEDIDO_VENDA_ITEM' and "
    "coalesce(i.RDB$INDEX_INACTIVE, 0) = 0 and i.RDB$EXPRESSION_BLR is null and "
    "(select count(*) from RDB$INDEX_SEGMENTS s where s.RDB$INDEX_NAME = i.RDB$INDEX_NAME and "
    "s.RDB$FIELD_POSITION < 2 and s.RDB$FIELD_NAME in ('PEVI_PEDIDO_VENDA', 'PEVI_IMPRESSO')) = 2) as "
    "INDICES "
    "from RDB$DATABASE";

}  // namespace

TDados::TDados() = default;
TDados::~TDados() = default;

void TDados::Conectar() {
    auto con = std::make_unique<db::Connection>(params_);
    con->SetErrorHandler([this](const db::DbError& e) { ConError(e); });
    con_ = std::move(con);
}

void TDados::AbrirConexao(const db::ConnectionParams& conf) {
    params_ = conf;
    con_.reset();
    try {
        Conectar();
        CriarTabelas();
    } catch (const std::exception&) {
        ShowMessage("Erro ao acessar o banco");
        return;
    }
    CriarIndiceDeItens();
}

void TDados::CriarTabelas() {
    std::string probeFailure;
    try {
        Con().Execute("SELECT * FROM TB_FILA_SERVIDOR_KZ");
        return;
    } catch (const std::exception& e) {
        probeFailure = e.what();
    }
    try {
        Con().RunScript(kScriptItens);
    } catch (const std::exception&) {
        ShowMessage("Instale o Firebird ou configure corretamente. " + probeFailure);
        return;
    }
    ShowMessage(" Base de dados atualizada com sucesso...");
}

void TDados::CriarIndiceDeItens() {
    try {
        // On an attachment of its own: a refusal is told in one line below, not also as a locked record by
        // the shared connection's error event.
        db::Connection con(params_);
        const auto achado = con.QueryOne(kProcurarIndiceRetidos);
        if (!achado || (*achado)["TABELA"].AsInt() == 0 || (*achado)["INDICES"].AsInt() > 0) return;
        // Without waiting: while another transaction has written items and not ended, the engine refuses the
        // index ("object in use"); the server then starts without it and tries again at its next start.
        auto tx = con.Begin(db::TransactionOptions{.wait = false});
        con.Run(std::string("CREATE INDEX ") + kIndiceRetidos +
                " ON TB_PEDIDO_VENDA_ITEM (PEVI_PEDIDO_VENDA, PEVI_IMPRESSO)");
        tx.Commit();
    } catch (const std::exception& e) {
        std::string motivo = e.what();
        std::replace(motivo.begin(), motivo.end(), '\n', ' ');
        LogMemo(std::string("Índice ") + kIndiceRetidos +
                " não criado; a liberação de itens retidos fica mais lenta até o próximo início: " + motivo);
    }
}

db::Connection& TDados::Con() {
    if (!con_) Conectar();
    return *con_;
}

void TDados::ConError(const db::DbError& error) {
    switch (error.Kind()) {
        case db::ErrorKind::RecordLocked:
            LogMemo("Registro bloqueado.. tente mais tarde...");
            break;
        case db::ErrorKind::UniqueKeyViolated:
            if (EqualsNoCase(error.Constraint(), "UniqueKey_Orders")) LogMemo("Erro de chave de acesso...");
            break;
        case db::ErrorKind::Other:
            break;
    }
}

void TDados::Fechar() {
    con_.reset();
}

TDados& Dados() {
    static TDados dados;
    return dados;
}

db::Pool::Lease ConexaoPrivada() {
    return ConexaoPrivada(SettingsStore::Instance().Snapshot());
}

db::Pool::Lease ConexaoPrivada(const Settings& settings) {
    return db::Pool::Instance().Acquire(settings.Connection());
}

}  // namespace sc
