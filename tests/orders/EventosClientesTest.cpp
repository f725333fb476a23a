/*
 * Drives the customer events of an event server over HTTP and checks both the JSON replies and the
 * rows they leave in the database. The events covered are login validation with per-address
 * throttling of wrong PINs, customer searches, the blocked flag, creating or updating customers,
 * and the credit-limit check and raise. The fixture builds a server in SetUp. Its helpers write
 * order rows and read single columns directly, so a test can arrange data, send requests through
 * Get and inspect the outcome. The AdivinharLogin fixture adds a frozen clock and a log warning to
 * the shared login-attempt counter, and undoes both in TearDown. LogSink is cleared at setup so
 * each test can count exactly what its own events logged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EventosFixture.h"
#include "core/Log.h"
#include "db/Connection.h"
#include "http/Tentativas.h"
#include "orders/Conversoes.h"
#include "orders/EventosApoio.h"

namespace sc::test {
namespace {

// A fresh sample database for every test: these events write persons, customers and limits.
class EventosClientesTest : public ::testing::Test {
protected:
    // LogSink is reached through Instance(), so its lines outlive a test; clearing here keeps
    // earlier tests' lines out of the size and emptiness checks below.
    void SetUp() override {
        servidor_ = std::make_unique<ServidorDeEventos>();
        LogSink::Instance().Clear();
    }
    // Ending the server here means each test's server is gone before the next SetUp builds
    // another.
    void TearDown() override { servidor_.reset(); }

    HttpReply Get(const std::string& target) { return servidor_->Get(target); }
    // Each call asks the server's database for a connection, so helpers and tests never hold one
    // across requests.
    db::Connection Con() { return servidor_->Db().Connect(); }

    // An order row as the order routines leave it.
    void Pedido(int id, const std::string& comanda, const db::Value& mesa, const db::Value& cliente,
                double total, const std::string& status = "A") {
        // An empty comanda is stored as null rather than empty text, so such an order can be
        // reached only through its mesa. The company is fixed at 1, and status defaults to "A"
        // (open); tests pass "F" for a finished order.
        Con().Execute(
            "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_COMANDA, PEV_MESA, PEV_CLIENTE, "
            "PEV_STATUS, "
            "PEV_VALOR_TOTAL) values (:id, 1, :comanda, :mesa, :cliente, :status, :total)",
            {{"id", id},
             {"comanda", comanda.empty() ? db::Value() : db::Value(comanda)},
             {"mesa", mesa},
             {"cliente", cliente},
             {"status", status},
             {"total", total}});
    }

    // Gives the first column of the first row, or a null Value when the query finds no row.
    db::Value Coluna(const std::string& sql, const db::Params& params = {}) {
        const auto row = Con().QueryOne(sql, params);
        return row ? (*row)[0] : db::Value();
    }

    std::unique_ptr<ServidorDeEventos> servidor_;
};

// Every answer, good or bad, is HTTP 200 with the outcome in retorno: an administrator gets "OKK",
// a user without a user row "OK", a wrong PIN or a differently cased name is invalid, and an empty
// or absent usuario is "not informed".
TEST_F(EventosClientesTest, ValidarLoginAnswers) {
    struct Caso {
        std::string consulta, retorno;
    };
    const Caso casos[] = {
        {"usuario=ana&senha=1234", "OKK"},  // her user row is an administrator
        {"usuario=beto&senha=4321", "OK"},  // no user row
        {"usuario=ana&senha=4321", "Usuário inválido"},
        {"usuario=ANA&senha=1234", "Usuário inválido"},  // compared as stored
        {"usuario=&senha=1234", "Usuário não informado"},
        {"senha=1234", "Usuário não informado"},
    };
    for (const auto& c : casos) {
        const HttpReply r = Get("/ValidarLogin?" + c.consulta);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, R"({"retorno":")" + c.retorno + "\"}") << c.consulta;
    }
}

TEST_F(EventosClientesTest, ValidarLoginWithTheDatabaseDownAnswersAndLogsNothing) {
    // A database path that does not exist makes the login check fail to connect, which must still
    // come back as a 200 with a generic message and no log line.
    SettingsStore::Instance().Update([](Settings& s) { s.edt_banco = "/nao/existe/banco.fdb"; });
    const HttpReply r = Get("/ValidarLogin?usuario=ana&senha=1234");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"retorno":"Erro ao validar login"})");
    EXPECT_TRUE(LogSink::Instance().Lines().empty());
}

// Guessing PINs from one address, on a clock that stands still unless the test moves it: the tries
// checked are counted, never timed.
class AdivinharLogin : public EventosClientesTest {
protected:
    // TentativasDeLogin returns one shared counter, so Limpar drops tries left by earlier tests.
    // The installed clock returns inicio_ plus segundos_, so time moves only when a test adds to
    // segundos_. LogMemo routes the excess warning into LogSink, where LinhasDeExcesso counts it.
    void SetUp() override {
        EventosClientesTest::SetUp();
        auto& tentativas = http::TentativasDeLogin();
        tentativas.Limpar();
        tentativas.SetRelogio([this] { return inicio_ + std::chrono::seconds(segundos_.load()); });
        tentativas.SetAviso(LogMemo);  // as the start-up wires it
    }
    // The clock lambda captures this, so it is removed before the fixture dies. Clock and warning
    // are reset and the counts cleared before the base TearDown ends the server.
    void TearDown() override {
        auto& tentativas = http::TentativasDeLogin();
        tentativas.SetRelogio({});
        tentativas.SetAviso({});
        tentativas.Limpar();
        EventosClientesTest::TearDown();
    }

    // The second HttpClient argument sets the address the request comes from, which is what the
    // tries are counted by; a 200 is expected even when the login is refused.
    std::string Login(const std::string& endereco, const std::string& usuario, const std::string& senha) {
        const HttpReply r = HttpClient(servidor_->Port(), endereco)
                                .Get("/ValidarLogin?usuario=" + usuario + "&senha=" + senha);
        EXPECT_EQ(r.status, 200);
        return r.body;
    }
    // Counts only lines carrying the excess warning, so a test can prove one burst of wrong tries
    // is reported exactly once.
    static int LinhasDeExcesso() {
        const auto linhas = LogSink::Instance().Lines();
        return static_cast<int>(std::count_if(linhas.begin(), linhas.end(), [](const std::string& l) {
            return l.find("Tentativas erradas de login de vendedor em excesso") != std::string::npos;
        }));
    }

    const std::chrono::steady_clock::time_point inicio_ = std::chrono::steady_clock::now();
    // Atomic because the test thread changes it while the server may call the clock from its own
    // threads.
    std::atomic<int> segundos_{0};
};

// A try counts as checked only when this exact body comes back; the wait message means the PIN was
// never compared.
const std::string kInvalido = R"({"retorno":"Usuário inválido"})";

TEST_F(AdivinharLogin, AGuesserGetsFiveChecksThenWaitsAndIsLoggedOnce) {
    EXPECT_EQ(Login("127.0.0.4", "ana", "1234"), R"({"retorno":"OKK"})");  // ana's own phone

    HttpClient adivinho(servidor_->Port(), "127.0.0.2");
    int conferidas = 0, adiadas = 0;
    for (int pin = 0; pin < 200; ++pin) {
        char texto[8];
        // %04d zero-pads, so pin 7 becomes "0007"; the 8-byte buffer holds the four digits and the
        // terminator.
        std::snprintf(texto, sizeof texto, "%04d", pin);
        const std::string corpo = adivinho.Get("/ValidarLogin?usuario=ana&senha=" + std::string(texto)).body;
        if (corpo == kInvalido)
            ++conferidas;
        else if (corpo == R"({"retorno":"Muitas tentativas erradas; tente de novo em 1 s"})")
            ++adiadas;
    }
    EXPECT_EQ(conferidas, http::Tentativas::kLivres);
    EXPECT_EQ(adiadas, 200 - http::Tentativas::kLivres);
    EXPECT_EQ(Login("127.0.0.2", "ana", "1234"),
              R"({"retorno":"Muitas tentativas erradas; tente de novo em 1 s"})")
        << "the right PIN is not even checked while the guesser waits";
    EXPECT_EQ(LinhasDeExcesso(), 1);
    EXPECT_EQ(Login("127.0.0.4", "ana", "1234"), R"({"retorno":"OKK"})") << "her phone is not kept out";

    // No real time passes: this one-second step of the frozen clock is what ends the wait.
    segundos_ += 1;
    EXPECT_EQ(Login("127.0.0.2", "ana", "1234"), R"({"retorno":"OKK"})");
}

// Guesses sent side by side on many connections are checked no more than guesses sent one by one.
TEST_F(AdivinharLogin, GuessesSentInParallelAreCheckedNoMoreThanTheFreeOnes) {
    std::atomic<int> conferidas{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            HttpClient cliente(servidor_->Port(), "127.0.0.2");
            for (int i = 0; i < 10; ++i) {
                const std::string pin = std::to_string(5000 + t * 10 + i);
                // The comparison adds 1 only when the reply is the checked-and-wrong body.
                conferidas += cliente.Get("/ValidarLogin?usuario=ana&senha=" + pin).body == kInvalido;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_GE(conferidas.load(), 1);
    EXPECT_LE(conferidas.load(), http::Tentativas::kLivres);
    EXPECT_EQ(LinhasDeExcesso(), 1);
}

// Two mistakes followed by the right PIN still log in. Neither the wrong tries nor the success
// write any log line.
TEST_F(AdivinharLogin, AWaiterWhoMistypedTwiceLogsIn) {
    EXPECT_EQ(Login("127.0.0.3", "beto", "1111"), kInvalido);
    EXPECT_EQ(Login("127.0.0.3", "beto", "4312"), kInvalido);
    EXPECT_EQ(Login("127.0.0.3", "beto", "4321"), R"({"retorno":"OK"})");
    EXPECT_EQ(LinhasDeExcesso(), 0);
    EXPECT_TRUE(LogSink::Instance().Lines().empty()) << "nothing of a login is logged";
}

TEST_F(EventosClientesTest, BuscaClienteFindsByEachKindOfSearch) {
    const std::string joao =
        "[{\"PES_ID\": 20, \"PES_STATUS\": \"A\", \"PES_ENDERECO\": \"Rua Augusta\", \"PES_NUMERO\": "
        "\"500\", "
        "\"PES_REFERENCIA\": \"Perto do metr\\u00F4\", \"PES_BAIRRO\": \"Consola\\u00E7\\u00E3o\", "
        "\"PES_EMAIL\": "
        "\"joao@example.com\", \"PES_SEXO\": \"M\", \"PES_OBSERVACAO\": \"Prefere mesa perto da janela\", "
        "\"PES_TELEFONE\": \"1130001000\", \"PES_CELULAR\": \"11990001000\", \"PES_CNPJ_CPF\": "
        "\"12345678909\", "
        "\"PES_IE_RG\": \"112223334\", \"PES_RSOCIAL_NOME\": \"Jo\\u00E3o da Silva\", \"PES_DT_NASCIMENTO\": "
        "\"1985-04-12\"}]";
    EXPECT_EQ(Get("/BuscaCliente?tipo=telefone&busca=1130001000").body, joao);
    EXPECT_EQ(Get("/BuscaClienteCNPJ?tipo=cpf&busca=12345678909").body, joao);

    struct Caso {
        std::string consulta, pesId;  // "" for the not-found reply
    };
    // A telephone search also matches a mobile number. Names compare case-insensitively for ASCII
    // letters, but "ã" is not folded, so only the upper-case form of João matches. A name or
    // nickname must match whole. A miss answers [{"retorno":"OK"}], not an error.
    const Caso casos[] = {
        {"tipo=telefone&busca=11990003000", "22"},  // Pedro has only a mobile
        {"tipo=cpf&busca=12345678909", "20"},
        {"tipo=identidade&busca=112223334", "20"},
        {"tipo=nome&busca=bEtO%20lImA", "11"},
        {"tipo=nome&busca=ana", "10"},                     // the nickname, whole
        {"tipo=nome&busca=JO%C3%83O%20DA%20SILVA", "20"},  // "JOÃO DA SILVA"
        {"tipo=nome&busca=jo%C3%A3o%20da%20silva", ""},    // "ã" is not upper-cased
        {"tipo=nome&busca=lima", ""},                      // a name matches whole
        {"tipo=telefone&busca=0000", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.consulta);
        const HttpReply r = Get("/BuscaCliente?" + c.consulta);
        ASSERT_EQ(r.status, 200) << r.body;
        if (c.pesId.empty())
            EXPECT_EQ(r.body, R"([{"retorno":"OK"}])");
        else
            EXPECT_EQ(Juntos(Valores(r.body, "PES_ID")), c.pesId) << r.body;
    }
}

// Maria's open order (status "A") turns BuscaCliente's blocked answer "OKKK" into "OKK", while
// BuscaClienteCNPJ still answers "OKKK". A finished order for Pedro leaves his search returning
// his row.
TEST_F(EventosClientesTest, OpenOrderComesBeforeTheBlockInBuscaClienteOnly) {
    // Maria (21) is blocked.
    EXPECT_EQ(Get("/BuscaCliente?tipo=telefone&busca=1130002000").body, R"([{"retorno":"OKKK"}])");
    Pedido(900, "300", nullptr, 21, 10.0);
    EXPECT_EQ(Get("/BuscaCliente?tipo=telefone&busca=1130002000").body, R"([{"retorno":"OKK"}])");
    EXPECT_EQ(Get("/BuscaClienteCNPJ?tipo=telefone&busca=1130002000").body, R"([{"retorno":"OKKK"}])");
    // A finished order is no open order.
    Pedido(901, "301", nullptr, 22, 10.0, "F");
    EXPECT_EQ(Juntos(Valores(Get("/BuscaCliente?tipo=telefone&busca=11990003000").body, "PES_ID")), "22");
}

// Unlike the login and save events, these failures answer 500 with plain text. A missing tipo or
// busca in BuscaClienteCNPJ gives "Invalid DWParam".
TEST_F(EventosClientesTest, SearchFailures) {
    struct Caso {
        std::string alvo, corpo;
    };
    const Caso casos[] = {
        {"/BuscaCliente?tipo=email&busca=x", "Tipo de busca inválido: email"},
        {"/BuscaClienteCNPJ?busca=1130001000", "Invalid DWParam"},
        {"/BuscaClienteCNPJ?tipo=cpf", "Invalid DWParam"},
    };
    for (const auto& c : casos) {
        const HttpReply r = Get(c.alvo);
        EXPECT_EQ(r.status, 500) << c.alvo;
        EXPECT_EQ(r.body, c.corpo) << c.alvo;
    }
}

TEST_F(EventosClientesTest, ClienteBloqueado) {
    EXPECT_EQ(Get("/ClienteBloqueado?cliente=21").body, R"({"retorno":"S"})");
    EXPECT_EQ(Get("/ClienteBloqueado?cliente=20").body, R"({"retorno":"N"})");
    // An unknown customer is simply not blocked, not an error.
    EXPECT_EQ(Get("/ClienteBloqueado?cliente=999").body, R"({"retorno":"N"})");
}

// Has no telefone so each test appends its own. The limit uses a decimal comma (150,50 becomes
// 150.5), the birth date is dd/mm/yyyy and id_cliente is empty.
const std::string kNovoCliente =
    "/AdicionarCliente?nome=Carla%20Dias&cpf=11122233344&identidade=5556667&sexo=F&email=carla@example.com"
    "&datanascimento=12/04/1985&observacao=Sem%20lactose&limite=150,50&id_cliente=&endereco=Rua%20A"
    "&numero=7&bairro=Centro&referencia=Esquina";

// The sample's person counter stands at 22, so the new person gets 23 and the counter row ends at
// 23. The name also fills the nickname, the telephone lands in PES_CELULAR, the city is 1 and the
// customer row gets the limit. A second save with the same telephone updates person 23 even with
// id_cliente=20, and takes an ISO date too.
TEST_F(EventosClientesTest, AdicionarClienteCreatesPersonAndCustomerThenUpdatesByTelephone) {
    EXPECT_EQ(Get(kNovoCliente + "&telefone=11955554444").body, R"({"retorno":"OK23"})");
    const auto pessoa = Con().QueryOne(
        "select PES_TIPO_PESSOA, PES_RSOCIAL_NOME, PES_FANTASIA_APELIDO, PES_TELEFONE, PES_CELULAR, "
        "PES_STATUS, "
        "PES_CIDADE, PES_CLIENTE, PES_DT_NASCIMENTO, PES_ENDERECO, PES_DT_CADASTRO from TB_PESSOA where "
        "PES_ID = 23");
    ASSERT_TRUE(pessoa);
    EXPECT_EQ(orders::TextoDe((*pessoa)["PES_TIPO_PESSOA"]), "C");
    EXPECT_EQ((*pessoa)["PES_FANTASIA_APELIDO"].AsString(), "Carla Dias");
    EXPECT_EQ((*pessoa)["PES_CELULAR"].AsString(), "11955554444");
    EXPECT_EQ(orders::TextoDe((*pessoa)["PES_STATUS"]), "A");
    EXPECT_EQ((*pessoa)["PES_CIDADE"].AsInt(), 1);
    EXPECT_EQ((*pessoa)["PES_DT_NASCIMENTO"], db::Value(db::Date{1985, 4, 12}));
    EXPECT_FALSE((*pessoa)["PES_DT_CADASTRO"].IsNull());
    EXPECT_EQ(Coluna("select CLI_LIMITE_CREDITO from TB_CLIENTE where CLI_PESSOA = 23 and CLI_EMPRESA = 1")
                  .AsDouble(),
              150.5);
    EXPECT_EQ(Coluna("select SEQ_SEQUENCIAL from TB_SEQUENCIAL where SEQ_TABELA = 'TB_PESSOA'").AsInt(), 23);

    // The same telephone again, with another id and date form: the same person is updated.
    EXPECT_EQ(
        Get("/AdicionarCliente?nome=Carla%20D.&telefone=11955554444&id_cliente=20&datanascimento=1985-04-13"
            "&endereco=Rua%20B&numero=8&bairro=&referencia=")
            .body,
        R"({"retorno":"OK23"})");
    // Seven is the six sample persons plus Carla, so the second save created no one.
    EXPECT_EQ(Coluna("select count(*) from TB_PESSOA").AsInt(), 7);
    EXPECT_EQ(Coluna("select PES_RSOCIAL_NOME from TB_PESSOA where PES_ID = 23").AsString(), "Carla D.");
    EXPECT_EQ(Coluna("select PES_DT_NASCIMENTO from TB_PESSOA where PES_ID = 23"),
              db::Value(db::Date{1985, 4, 13}));
    EXPECT_EQ(Coluna("select PES_RSOCIAL_NOME from TB_PESSOA where PES_ID = 20").AsString(), "João da Silva");
}

// A telephone match decides the person before id_cliente is looked at. Only when the telephone is
// unknown does the id choose whom to update, and that person's PES_TELEFONE takes the new number.
TEST_F(EventosClientesTest, AdicionarClienteFindsTheCustomerByTelephoneBeforeTheId) {
    // Maria's telephone wins over the id of João.
    EXPECT_EQ(
        Get("/AdicionarCliente?nome=Maria%20C.&telefone=1130002000&id_cliente=20&endereco=&numero=&bairro="
            "&referencia=")
            .body,
        R"({"retorno":"OK21"})");
    EXPECT_EQ(Coluna("select PES_RSOCIAL_NOME from TB_PESSOA where PES_ID = 21").AsString(), "Maria C.");
    EXPECT_EQ(Coluna("select PES_RSOCIAL_NOME from TB_PESSOA where PES_ID = 20").AsString(), "João da Silva");
    // An unknown telephone with an id updates that person.
    EXPECT_EQ(
        Get("/AdicionarCliente?nome=Pedro%20A.&telefone=11900000001&id_cliente=22&endereco=&numero=&bairro="
            "&referencia=")
            .body,
        R"({"retorno":"OK22"})");
    EXPECT_EQ(Coluna("select PES_TELEFONE from TB_PESSOA where PES_ID = 22").AsString(), "11900000001");
}

// An empty telephone never matches another person with an empty one, so two saves give ids 23 and
// 24, and the first keeps its name.
TEST_F(EventosClientesTest, AdicionarClienteWithoutTelephoneNeverUpdatesAnotherPersonWithoutOne) {
    const std::string semTelefone = "&telefone=&id_cliente=&endereco=&numero=&bairro=&referencia=";
    EXPECT_EQ(Get("/AdicionarCliente?nome=Primeiro" + semTelefone).body, R"({"retorno":"OK23"})");
    EXPECT_EQ(Get("/AdicionarCliente?nome=Segundo" + semTelefone).body, R"({"retorno":"OK24"})");
    EXPECT_EQ(Coluna("select PES_RSOCIAL_NOME from TB_PESSOA where PES_ID = 23").AsString(), "Primeiro");
}

// With the counter forced to 19, ids 20, 21 and 22 already belong to persons and are skipped, so
// Carla still gets 23. An unknown telephone with unknown id 777 creates person 24, and no row with
// id 777 appears.
TEST_F(EventosClientesTest, AdicionarClienteSkipsIdsThatPersonsAlreadyHaveAndCreatesForAnUnknownId) {
    Con().Execute("update TB_SEQUENCIAL set SEQ_SEQUENCIAL = 19 where SEQ_TABELA = 'TB_PESSOA'");
    EXPECT_EQ(Get(kNovoCliente + "&telefone=11955554444").body, R"({"retorno":"OK23"})");
    EXPECT_EQ(Get("/AdicionarCliente?nome=Novo&telefone=11955550000&id_cliente=777&endereco=&numero=&bairro="
                  "&referencia=")
                  .body,
              R"({"retorno":"OK24"})");
    EXPECT_EQ(Coluna("select count(*) from TB_PESSOA where PES_ID = 777").AsInt(), 0);
}

TEST_F(EventosClientesTest, AdicionarClienteCreatesAMissingCounterRow) {
    Con().Execute("delete from TB_SEQUENCIAL where SEQ_TABELA = 'TB_PESSOA'");
    // The counter starts at 1, which the sample's final consumer already has.
    EXPECT_EQ(Get(kNovoCliente + "&telefone=11955554444").body, R"({"retorno":"OK2"})");
    // The recreated counter row holds the id just given (2) and company 1.
    const auto contador = Con().QueryOne(
        "select SEQ_SEQUENCIAL, SEQ_EMPRESA from TB_SEQUENCIAL where SEQ_TABELA = 'TB_PESSOA'");
    ASSERT_TRUE(contador);
    EXPECT_EQ((*contador)[0].AsInt(), 2);
    EXPECT_EQ((*contador)[1].AsInt(), 1);
}

// Inserting customer row (23, 1) in advance makes the new customer's insert hit the primary key.
// Then nothing of the save remains: no person 23, and the counter is still 22. The reply is a 200
// with a generic database message, and the single log line carries the engine's text naming the
// key.
TEST_F(EventosClientesTest, AdicionarClienteWritesCounterPersonAndCustomerTogetherOrNotAtAll) {
    // A stray customer row for the next id makes the last insert fail.
    Con().Execute("insert into TB_CLIENTE (CLI_PESSOA, CLI_EMPRESA) values (23, 1)");
    const HttpReply r = Get(kNovoCliente + "&telefone=11955554444");
    EXPECT_EQ(r.status, 200);
    // The engine's text (the key's name) is the log's; the app is told it was the database.
    EXPECT_EQ(r.body, R"({"retorno":"Erro no banco de dados; o detalhe está no log do servidor"})");
    EXPECT_EQ(Coluna("select count(*) from TB_PESSOA where PES_ID = 23").AsInt(), 0);
    EXPECT_EQ(Coluna("select SEQ_SEQUENCIAL from TB_SEQUENCIAL where SEQ_TABELA = 'TB_PESSOA'").AsInt(), 22);
    ASSERT_EQ(LogSink::Instance().Lines().size(), 1u);
    EXPECT_NE(LogSink::Instance().Lines()[0].find("PK_TB_CLIENTE"), std::string::npos);
}

// registra says whether the case writes exactly one log line. A missing nome answers without
// logging; a missing endereco parameter, an impossible date and a non-numeric id each answer their
// message and log it. These are 200 replies, and the date's slashes come back JSON-escaped as \/.
TEST_F(EventosClientesTest, AdicionarClienteParameterProblems) {
    struct Caso {
        std::string consulta, retorno;
        bool registra;
    };
    const Caso casos[] = {
        {"nome=&telefone=1", "Parametro nome não informado", false},
        {"nome=X&telefone=1&numero=&bairro=&referencia=", "Invalid DWParam", true},  // no endereco
        {"nome=X&telefone=1&datanascimento=31/02/2000&endereco=&numero=&bairro=&referencia=",
         "'31\\/02\\/2000' is not a valid date", true},
        {"nome=X&telefone=1&id_cliente=abc&endereco=&numero=&bairro=&referencia=",
         "Parametro id_cliente inválido: 'abc' não é um número inteiro", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.consulta);
        LogSink::Instance().Clear();
        const HttpReply r = Get("/AdicionarCliente?" + c.consulta);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, R"({"retorno":")" + c.retorno + "\"}");
        EXPECT_EQ(LogSink::Instance().Lines().size(), c.registra ? 1u : 0u);
    }
    // Six is the sample alone, so no failing case created a person.
    EXPECT_EQ(Coluna("select count(*) from TB_PESSOA").AsInt(), 6);
}

// Eight saves with distinct telephones run at once. Their replies must all differ and cover OK23
// to OK30 once each, and eight customer rows must exist from 23 on.
TEST_F(EventosClientesTest, ConcurrentSavesNeverShareAnId) {
    constexpr int kSalvamentos = 8;
    std::vector<std::string> respostas(kSalvamentos);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSalvamentos; ++i)
        threads.emplace_back([&, i] {
            respostas[i] = Get("/AdicionarCliente?nome=Cliente&telefone=1190000000" + std::to_string(i) +
                               "&endereco=&numero=&bairro=&referencia=")
                               .body;
        });
    for (auto& t : threads) t.join();
    std::set<std::string> distintas(respostas.begin(), respostas.end());
    EXPECT_EQ(distintas.size(), static_cast<std::size_t>(kSalvamentos));
    for (int id = 23; id < 23 + kSalvamentos; ++id)
        EXPECT_EQ(distintas.count(R"({"retorno":"OK)" + std::to_string(id) + "\"}"), 1u) << id;
    EXPECT_EQ(Coluna("select count(*) from TB_CLIENTE where CLI_PESSOA >= 23").AsInt(), kSalvamentos);
}

// Trace for João (limit 100, open order 80): 20 reaches exactly 100 and passes, while 20,01 or
// 20.01 exceeds it and fails, so comma and dot are both read. Maria's limit of 0 does not stop
// 5000. An order without a customer passes. A finished or unknown order answers OK without reading
// total.
TEST_F(EventosClientesTest, LimiteAgainstTheCustomersLimit) {
    Pedido(1001, "500", nullptr, 20, 80.0);  // João: limit 100
    Pedido(1002, "", 2, 21, 50.0);           // table "12", Maria: limit 0
    Pedido(1003, "501", nullptr, nullptr, 10.0);
    Pedido(1004, "502", nullptr, 22, 1000.0);  // Pedro: no limit
    Pedido(1005, "503", nullptr, 20, 99.0, "F");
    struct Caso {
        std::string consulta, retorno;
    };
    const Caso casos[] = {
        {"pedido=500&total=20", "OK"},
        {"pedido=500&total=20,01", "NO"},
        {"pedido=500&total=20.01", "NO"},
        {"pedido=500&total=19,99", "OK"},
        {"pedido=12&total=5000", "OK"},
        {"pedido=501&total=5000", "OK"},
        {"pedido=502&total=1", "OK"},
        {"pedido=503", "OK"},  // finished: no open order, total unread
        {"pedido=999", "OK"},
    };
    for (const auto& c : casos) {
        const HttpReply r = Get("/Limite?" + c.consulta);
        EXPECT_EQ(r.status, 200) << c.consulta << " " << r.body;
        EXPECT_EQ(r.body, R"({"retorno":")" + c.retorno + "\"}") << c.consulta;
    }
}

TEST_F(EventosClientesTest, LimiteAgainstOpenReceivables) {
    SettingsStore::Instance().Update([](Settings& s) { s.LIMITECREDITO = "S"; });
    Pedido(1001, "500", nullptr, 20, 80.0);  // João: 90.00 open today
    Pedido(1003, "501", nullptr, nullptr, 0.0);
    Pedido(1004, "502", nullptr, 22, 0.0);  // Pedro: no receivable
    struct Caso {
        std::string consulta, retorno;
    };
    const Caso casos[] = {
        {"pedido=500&tipo=I&total=10", "OK"},    {"pedido=500&tipo=C&total=10", "OK"},
        {"pedido=500&tipo=I&total=10.01", "NO"}, {"pedido=501&tipo=I&total=0.01", "NO"},
        {"pedido=502&tipo=C&total=1", "NO"},     {"pedido=502&tipo=C&total=0", "OK"},
    };
    for (const auto& c : casos) {
        const HttpReply r = Get("/Limite?" + c.consulta);
        EXPECT_EQ(r.status, 200) << c.consulta << " " << r.body;
        EXPECT_EQ(r.body, R"({"retorno":")" + c.retorno + "\"}") << c.consulta;
    }
}

// The setting is written before each request because it lives in a shared store across cases. Mode
// "N" needs total, mode "S" needs tipo, and these failures answer 500 with plain text.
TEST_F(EventosClientesTest, LimiteFailures) {
    Pedido(1001, "500", nullptr, 20, 80.0);
    struct Caso {
        std::string limiteCredito, consulta, corpo;
    };
    const Caso casos[] = {
        {"N", "pedido=500", "Invalid DWParam"},  // no total
        {"N", "pedido=500&total=abc", "'abc' is not a valid floating point value"},
        {"S", "pedido=500&total=1", "Invalid DWParam"},  // no tipo
        {"S", "pedido=500&tipo=X&total=1", "Tipo de limite inválido: X"},
    };
    for (const auto& c : casos) {
        SettingsStore::Instance().Update([&](Settings& s) { s.LIMITECREDITO = c.limiteCredito; });
        const HttpReply r = Get("/Limite?" + c.consulta);
        EXPECT_EQ(r.status, 500) << c.consulta;
        EXPECT_EQ(r.body, c.corpo) << c.consulta;
    }
}

// The limit is replaced, not added to: 250, then 300,5 read as 300.5. An unknown order answers OK
// and changes nothing. An empty or absent pedido or limite answers "not informed" without logging.
// An unreadable limite answers, and logs, exactly the conversion message and leaves the limit as
// it was.
TEST_F(EventosClientesTest, AumentarLimiteSetsTheLimitOfTheOrdersCustomer) {
    Pedido(1001, "500", nullptr, 20, 80.0);
    const auto limite = [&] {
        return Coluna("select CLI_LIMITE_CREDITO from TB_CLIENTE where CLI_PESSOA = 20 and CLI_EMPRESA = 1")
            .AsDouble();
    };
    EXPECT_EQ(Get("/AumentarLimite?pedido=1001&limite=250").body, R"({"retorno":"OK"})");
    EXPECT_EQ(limite(), 250.0);
    EXPECT_EQ(Get("/AumentarLimite?pedido=1001&limite=300,5").body, R"({"retorno":"OK"})");
    EXPECT_EQ(limite(), 300.5);
    EXPECT_EQ(Get("/AumentarLimite?pedido=9999&limite=1").body, R"({"retorno":"OK"})");
    EXPECT_EQ(limite(), 300.5);

    for (const char* consulta : {"pedido=1001&limite=", "pedido=&limite=10", "limite=10"})
        EXPECT_EQ(Get(std::string("/AumentarLimite?") + consulta).body,
                  R"({"retorno":"Parametro pedido ou limite não informado"})")
            << consulta;
    EXPECT_TRUE(LogSink::Instance().Lines().empty());

    EXPECT_EQ(Get("/AumentarLimite?pedido=1001&limite=muito").body,
              R"({"retorno":"'muito' is not a valid floating point value"})");
    EXPECT_EQ(LogSink::Instance().Lines(),
              std::vector<std::string>{"'muito' is not a valid floating point value"});
    EXPECT_EQ(limite(), 300.5);
}

}  // namespace
}  // namespace sc::test
