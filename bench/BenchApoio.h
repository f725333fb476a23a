#pragma once
// What several benchmarks share: the main thread's longest stretch, the queue's pending rows, a shipped
// ticket template stored in the benchmark's database.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Dados.h"
#include "support/TestDatabase.h"

namespace bench {

// The longest time between two ticks of a 1 ms timer on the main thread.
class Pulso {
public:
    Pulso() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 agora = relogio_.nsecsElapsed();
            if (ultimo_ >= 0) maior_ = std::max(maior_, agora - ultimo_);
            ultimo_ = agora;
        });
        relogio_.start();
        timer_.start(1);
    }
    double MaiorMs() const { return maior_ / 1e6; }
    void Zerar() {
        maior_ = 0;
        ultimo_ = -1;
    }

private:
    QTimer timer_;
    QElapsedTimer relogio_;
    qint64 ultimo_ = -1;
    qint64 maior_ = 0;
};

inline int Pendentes() {
    auto con = sc::ConexaoPrivada();
    return static_cast<int>(
        con->QueryOne("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO = 'N'")->Values()[0].AsInt());
}

inline void GuardarModelo(const sc::test::TestDatabase& database, int codigo, const std::string& nome) {
    std::ifstream arquivo(std::filesystem::path(__FILE__).parent_path() / "../src/printing/templates" /
                          (nome + ".xml"));
    std::stringstream xml;
    xml << arquivo.rdbuf();
    database.Connect().Execute("update RELATORIOARQUIVO set ARQUIVO = :a where CDARQUIVO = :c",
                               {{"a", sc::db::Bytes{xml.str()}}, {"c", std::to_string(codigo)}});
}

}  // namespace bench
