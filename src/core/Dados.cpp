#include "core/Dados.h"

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
    }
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
