// Request values against the columns of another installation: the back office's sizes differ from the
// fixture's, so every limit below is what the server read from this database's system tables.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "FilaFixture.h"
#include "db/ColumnSizes.h"
#include "json/ObjectWriter.h"
#include "orders/EventosApoio.h"

namespace sc::test {
namespace {

// Columns this installation declares otherwise than the fixture (fixture sizes in the comments).
const std::vector<std::pair<std::string, std::string>> kOutrosTamanhos{
    {"PEV_COMANDA", "VARCHAR(10)"},                         // 100
    {"PEV_OBSERVACAO", "VARCHAR(200)"},                     // 1000
    {"PEVI_OBSERVACAO", "VARCHAR(500)"},                    // 1000
    {"PEVI_QUANTIDADE", "NUMERIC(9,3)"},                    // 15,3
    {"PEVI_SUB_TOTAL", "NUMERIC(9,2)"},                     // 15,2
    {"PEVI_MODO_PREPARO", "SMALLINT"},                      // INTEGER
    {"MSA_CODIGO", "VARCHAR(8)"},                           // 20: shorter than a comanda code here
    {"PES_RSOCIAL_NOME", "VARCHAR(40)"},                    // 100
    {"PES_OBSERVACAO", "VARCHAR(300) CHARACTER SET UTF8"},  // 1000, the database's WIN1252
    {"PRD_DESCRICAO", "VARCHAR(30)"},                       // 120
    {"VDR_LOGIN", "VARCHAR(12)"},                           // 30
};

// Builds a database from the fixture's schema.sql with each column in kOutrosTamanhos redeclared,
// then loads sample.sql into it. The TestDatabase is asked for with schema set to false, and the
// edited schema text is then run here.
std::unique_ptr<TestDatabase> BancoDeOutraInstalacao() {
    auto banco = std::make_unique<TestDatabase>(TestDatabase::Options{.schema = false});
    std::ifstream arquivo(TestDatabase::FixturesDir() + "/schema.sql");
    std::stringstream texto;
    texto << arquivo.rdbuf();
    std::string schema = texto.str();
    for (const auto& [coluna, tipo] : kOutrosTamanhos) {
        // The pattern needs a newline, optional indentation, the column name and its whitespace,
        // all kept as $1. Then come an upper-case type word and an optional parenthesised size.
        // The whole match is replaced, so "PEV_COMANDA VARCHAR(100)" becomes "PEV_COMANDA
        // VARCHAR(10)". Only a name that begins a line is taken as its declaration.
        const std::regex declaracao("(\\n\\s*" + coluna + "\\s+)[A-Z]+(\\([0-9, ]+\\))?");
        const std::string antes = schema;
        schema = std::regex_replace(schema, declaracao, "$1" + tipo);
        // When a column name is not found in schema.sql, the text comes out unchanged. This
        // expectation then fails and names the column, rather than letting the tests run against
        // the fixture's sizes.
        EXPECT_NE(schema, antes) << coluna;
    }
    // The schema runs before sample.sql, because the sample rows are inserted into the tables it
    // creates.
    banco->Run(schema);
    banco->RunFile(TestDatabase::FixturesDir() + "/sample.sql");
    return banco;
}

std::string Url(const std::string& text) {
    return UrlEncode(text);
}

using Pares = std::vector<std::pair<std::string, std::string>>;

// Builds "/evento?a=1&b=2". Only the values pass through Url; the names are used as given.
// pop_back drops the trailing "&", or the "?" when pares is empty, so Alvo("X", {}) gives "/X".
std::string Alvo(const std::string& evento, const Pares& pares) {
    std::string alvo = "/" + evento + "?";
    for (const auto& [nome, valor] : pares) alvo += nome + "=" + Url(valor) + "&";
    alvo.pop_back();
    return alvo;
}

// An app item for comanda 100 with the usual fields; `mudar` overrides some of them.
Pares ItemApp(const Pares& mudar = {}) {
    // These defaults form an item that the server accepts, as the first request in the
    // narrowed-column test shows. Each case changes only the fields it is about.
    Pares pares{{"id_comanda", "100"}, {"id_produto", "1"}, {"qtd", "1"}, {"vl_total", "12.50"},
                {"vl_add", "0"},       {"vl_ret", "0"},     {"obs", ""},  {"complementos", ""},
                {"modo", ""},          {"usuario", "ana"},  {"mesa", ""}, {"print", "S"},
                {"cliente", ""}};
    // An override only replaces a name that is already in the list. A name the defaults lack is
    // ignored and never appended.
    for (const auto& [nome, valor] : mudar)
        for (auto& par : pares)
            if (par.first == nome) par.second = valor;
    return pares;
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, which WIN1252 cannot hold

// All tests of the suite share one database, prepared once in SetUpTestSuite. The sizes these
// tests rely on are the ones from kOutrosTamanhos, not the fixture's.
class Entrada : public FilaFixture {
protected:
    static void SetUpTestSuite() { Preparar(BancoDeOutraInstalacao()); }

    // Wraps a message in the same form the server answers with. Expectations can then compare
    // whole bodies with the server's replies.
    static std::string RetornoDe(const std::string& texto) { return json::Retorno(texto); }
};

// Shows what the server reads for the edited columns. PEV_COMANDA has length 10 in the database's
// WIN1252, and PES_OBSERVACAO has length 300 with its own UTF8. NUMERIC(9,3) has a Limit() of 1e6,
// because 9 − 3 = 6 integer digits, and SMALLINT has 32767. An unknown column or table gives an
// empty result rather than an error.
TEST_F(Entrada, TheSizesAreThoseOfTheLiveDatabase) {
    auto con = database_->Connect();
    const auto comanda = db::FindColumn(con, "TB_PEDIDO_VENDA", "PEV_COMANDA");
    ASSERT_TRUE(comanda);
    EXPECT_EQ(comanda->type, db::ColumnInfo::Type::Text);
    EXPECT_EQ(comanda->length, 10);
    EXPECT_EQ(comanda->charset, "WIN1252");
    const auto quantidade = db::FindColumn(con, "TB_PEDIDO_VENDA_ITEM", "PEVI_QUANTIDADE");
    ASSERT_TRUE(quantidade);
    EXPECT_EQ(quantidade->type, db::ColumnInfo::Type::Decimal);
    EXPECT_DOUBLE_EQ(quantidade->Limit(), 1e6);
    const auto modo = db::FindColumn(con, "TB_PEDIDO_VENDA_ITEM", "PEVI_MODO_PREPARO");
    ASSERT_TRUE(modo);
    EXPECT_DOUBLE_EQ(modo->Limit(), 32767);
    const auto nota = db::FindColumn(con, "TB_PESSOA", "PES_OBSERVACAO");
    ASSERT_TRUE(nota);
    EXPECT_EQ(nota->charset, "UTF8");
    EXPECT_EQ(nota->length, 300);
    EXPECT_FALSE(db::FindColumn(con, "TB_PEDIDO_VENDA", "NAO_EXISTE"));
    EXPECT_FALSE(db::FindColumn(con, "TB_NAO_EXISTE", "X"));
}

// Each case is fitted into a 3-character column. guardado is what the column would store, and
// tamanho is the length that FitText counts. "pão € ç" stays whole but counts 7, so it does not
// fit. The emoji becomes one "?". Under NONE the length counts bytes, so "pão" counts 4, since ã
// takes two bytes in UTF-8. UTF8 keeps the emoji as one character.
TEST(TextoNaColuna, WhatEachCharacterSetHoldsAndHowItIsCounted) {
    struct Caso {
        std::string charset;
        bool bytes;
        std::string texto, guardado;
        std::size_t tamanho;
    };
    const Caso casos[] = {
        {"WIN1252", false, "pão € ç", "pão € ç", 7},
        {"WIN1252", false, "a" + kEmoji + "b", "a?b", 3},
        {"WIN1252", false, "\xE4\xB8\xAD", "?", 1},  // a Chinese character
        {"ISO8859_1", false, "€", "?", 1},
        {"ASCII", false, "pão", "p?o", 3},
        {"UTF8", false, "a" + kEmoji, "a" + kEmoji, 2},
        {"UNICODE_FSS", false, "a" + kEmoji, "a?", 2},
        {"NONE", true, "pão", "pão", 4},
        {"WIN1252", false, "abc   ", "abc   ", 3},  // trailing blanks do not count
        {"WIN1252", false,
         "a\xFF"
         "b",
         "a?b", 3},  // a byte that is no UTF-8
    };
    // fits is derived from tamanho <= 3 and replaced from any difference between the input and the
    // stored text. Each row therefore fixes four outcomes at once.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.charset + " " + c.texto);
        db::ColumnInfo coluna;
        coluna.type = db::ColumnInfo::Type::Text;
        coluna.charset = c.charset;
        // Only the NONE case sets bytes. There the column's length of 3 is a byte count rather
        // than a character count.
        coluna.lengthInBytes = c.bytes;
        coluna.length = 3;
        const db::FittedText f = db::FitText(coluna, c.texto);
        EXPECT_EQ(f.text, c.guardado);
        EXPECT_EQ(f.length, c.tamanho);
        EXPECT_EQ(f.fits, c.tamanho <= 3);
        EXPECT_EQ(f.replaced, c.texto != c.guardado);
    }
}

// nome names the generated test, item overrides ItemApp's defaults, and retorno is the exact
// message expected both in the body and as the only log line.
struct Recusa {
    const char* nome;
    Pares item;
    std::string retorno;
};

class ItemRecusado : public Entrada, public ::testing::WithParamInterface<Recusa> {};

// Each value the drain could not write is refused at once, by name, and nothing is queued.
TEST_P(ItemRecusado, RefusedByNameAndNotQueued) {
    const Recusa& caso = GetParam();
    const HttpReply r = Get(Alvo("AdicionarProdutoComanda", ItemApp(caso.item)));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, RetornoDe(caso.retorno));
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ"), 0);
    EXPECT_EQ(Log(), std::vector<std::string>{caso.retorno});
}

// The limits come from kOutrosTamanhos. "ABCDEFGHIJK" is 11 characters against 10, and "40000"
// passes SMALLINT's 32767. "1000000" reaches NUMERIC(9,3)'s 1e6, and "10000000" reaches
// NUMERIC(9,2)'s 1e7. "0.0000001" rounds to zero at 3 decimals. With mesa "**", id_comanda is read
// as an order id and looked up. The product check comes before the print flag, the order lookup
// and the total, so a missing product wins over those errors. The last two cases quote the queue's
// own limits of 131072 and 16384.
INSTANTIATE_TEST_SUITE_P(
    Casos, ItemRecusado,
    ::testing::Values(
        Recusa{"CodeLongerThanTheOrdersColumn",
               {{"id_comanda", "ABCDEFGHIJK"}},
               "Parametro id_comanda com mais de 10 caracteres"},
        Recusa{"NoteLongerThanTheItemsColumn",
               {{"obs", std::string(501, 'a')}},
               "Parametro obs com mais de 500 caracteres"},
        Recusa{"ModeThatIsNoNumber", {{"modo", "x"}}, "Parametro modo inválido: 'x' não é um número inteiro"},
        Recusa{"ModeBeyondASmallint", {{"modo", "40000"}}, "Parametro modo fora do limite: '40000'"},
        Recusa{"CustomerThatIsNoNumber",
               {{"cliente", "abc"}},
               "Parametro cliente inválido: 'abc' não é um número inteiro"},
        Recusa{"MalformedComplements",
               {{"complementos", "1,,x"}},
               "Parametro complementos inválido: '1,,x' não é uma lista de números inteiros"},
        Recusa{"ProductThatDoesNotExist",
               {{"id_produto", "-1"}},
               "Parametro id_produto inválido: produto '-1' não encontrado"},
        // The product's absence is answered before what comes after its check.
        Recusa{"ProductThatDoesNotExistWithAFlagTooLong",
               {{"id_produto", "-1"}, {"print", "SS"}},
               "Parametro id_produto inválido: produto '-1' não encontrado"},
        Recusa{"ProductThatDoesNotExistForAnOrderThatDoesNotExist",
               {{"id_produto", "-1"}, {"mesa", "**"}, {"id_comanda", "99999"}},
               "Parametro id_produto inválido: produto '-1' não encontrado"},
        Recusa{"ProductThatDoesNotExistWithATotalOfZero",
               {{"id_produto", "-1"}, {"vl_total", "0"}},
               "Parametro id_produto inválido: produto '-1' não encontrado"},
        Recusa{"ProductIdBeyondAnInteger",
               {{"id_produto", "99999999999"}},
               "id_produto: '99999999999' is not a valid integer value"},
        Recusa{"QuantityBeyondTheColumn", {{"qtd", "1000000"}}, "Parametro qtd fora do limite: '1000000'"},
        Recusa{"ZeroQuantity", {{"qtd", "0"}}, "Parametro qtd inválido: a quantidade não pode ser zero"},
        Recusa{"TotalBeyondTheColumn",
               {{"vl_total", "10000000"}},
               "Parametro vl_total fora do limite: '10000000'"},
        Recusa{"PriceTimesQuantityBeyondTheColumn",
               {{"vl_total", "0"}, {"qtd", "999999"}},
               "Parametro vl_total fora do limite: '0'"},
        Recusa{
            "QuantityThatIsNoNumber", {{"qtd", "doze"}}, "qtd: 'doze' is not a valid floating point value"},
        Recusa{"OrderIdThatIsNoNumber",
               {{"mesa", "**"}, {"id_comanda", "abc"}},
               "Parametro id_comanda inválido: 'abc' não é um número inteiro"},
        Recusa{"OrderThatDoesNotExist",
               {{"mesa", "**"}, {"id_comanda", "99999"}},
               "Parametro id_comanda inválido: pedido '99999' não encontrado"},
        Recusa{"PrintFlagLongerThanItsColumn", {{"print", "SS"}}, "Parametro print com mais de 1 caractere"},
        Recusa{"QuantityThatRoundsToZero",
               {{"qtd", "0.0000001"}},
               "Parametro qtd inválido: '0.0000001' arredonda para zero com 3 casas decimais"},
        Recusa{"NegativeQuantity", {{"qtd", "-2"}}, "Parametro qtd inválido: '-2' é negativo"},
        Recusa{"NegativeTotal", {{"vl_total", "-12.50"}}, "Parametro vl_total inválido: '-12.50' é negativo"},
        Recusa{"NegativeAddition", {{"vl_add", "-1"}}, "Parametro vl_add inválido: '-1' é negativo"},
        Recusa{"NegativeRemoval", {{"vl_ret", "-1"}}, "Parametro vl_ret inválido: '-1' é negativo"},
        // The item's column holds them; the queue's single-precision FLOAT would change them.
        Recusa{"TotalTheQueueCannotHoldToTheCent",
               {{"vl_total", "999999.99"}},
               "Parametro vl_total fora do limite: '999999.99' (a fila guarda valores abaixo de 131072 com 2 "
               "casas decimais)"},
        Recusa{"QuantityTheQueueCannotHoldToTheThousandth",
               {{"qtd", "16384.001"}, {"vl_total", "10"}},
               "Parametro qtd fora do limite: '16384.001' (a fila guarda valores abaixo de 16384 com 3 casas "
               "decimais)"}),
    [](const auto& info) { return std::string(info.param.nome); });

// The back office narrows a queue column after the server read its size: the first item too long for
// it fails in the database, and from then on the server knows the new size and refuses it by name.
TEST_F(Entrada, AColumnNarrowedSinceItWasReadIsReadAgainAfterAFailedInsert) {
    // "cozinheiro" has 10 characters. The request succeeds while USUARIO still has its original
    // width, and the same request is sent again after the column is narrowed.
    const std::string item = Alvo("AdicionarProdutoComanda", ItemApp({{"usuario", "cozinheiro"}}));
    ASSERT_EQ(Get(item).body, R"({"retorno":"OK"})");
    auto mudarColuna = [](const std::string& tipo) {
        db::Pool::Instance().Clear();  // their prepared statements hold the table
        Sql("alter table TB_FILA_SERVIDOR_KZ drop USUARIO");
        Sql("alter table TB_FILA_SERVIDOR_KZ add USUARIO " + tipo);
    };
    // VARCHAR(5) is narrower than "cozinheiro" but wide enough for "ana", the user sent last.
    mudarColuna("VARCHAR(5)");
    // The destructor runs when the test leaves its scope, including after a failed ASSERT. It puts
    // USUARIO back to VARCHAR(300) and calls db::ForgetColumns, so later tests in this shared
    // database do not meet the five-character size learned here.
    struct Restaurar {
        std::function<void()> f;
        ~Restaurar() { f(); }
    } restaurar{[&] {
        mudarColuna("VARCHAR(300)");
        auto con = database_->Connect();
        db::ForgetColumns(con);
    }};
    // Clears the queue and the log, so the final count and any log lines come only from the
    // requests below.
    Sql("delete from TB_FILA_SERVIDOR_KZ");
    LogSink::Instance().Clear();

    // The first attempt reaches the database and fails there, which gives kErroNoBanco. The
    // identical second attempt is refused by name with the size 5, which shows the column was read
    // again. "ana", with 3 characters, is then accepted, and the count of 1 shows that only that
    // item was queued.
    EXPECT_EQ(Get(item).body, RetornoDe(eventos::kErroNoBanco));
    EXPECT_EQ(Get(item).body, RetornoDe("Parametro usuario com mais de 5 caracteres"));
    EXPECT_EQ(Get(Alvo("AdicionarProdutoComanda", ItemApp({{"usuario", "ana"}}))).body,
              R"({"retorno":"OK"})");
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ"), 1);
}

// What fits is answered "OK" and reaches its order; a character the database cannot hold is stored as "?"
// and logged, not a reason to lose the item.
TEST_F(Entrada, WhatFitsReachesItsOrder) {
    // comanda is the code the item's order is found by, and nota is the PEVI_OBSERVACAO expected
    // after the drain. An empty nota also stands for a null column.
    struct Aceito {
        Pares item;
        std::string comanda, nota;
    };
    // The cases sit on the limits. They use exactly 10 characters, exactly 500, and 131071.99,
    // just below the queue's 131072. "16383,999" with a decimal comma is accepted and read back as
    // 16383.999. The control-character note is built with an explicit length of 22, because a
    // char-pointer constructor would stop at the "\0".
    const std::vector<Aceito> aceitos{
        {{{"id_comanda", "ABCDEFGHIJ"}}, "ABCDEFGHIJ", ""},
        {{{"id_comanda", "201"}, {"obs", std::string(500, 'a')}}, "201", std::string(500, 'a')},
        {{{"id_comanda", "202"}, {"obs", "sem " + kEmoji + " sal"}}, "202", "sem ? sal"},
        {{{"id_comanda", "203"}, {"obs", "pão à moda"}, {"modo", "2"}}, "203", "pão à moda"},
        {{{"id_comanda", "204"}, {"qtd", "16383,999"}, {"vl_total", "131071.99"}}, "204", ""},
        // NUL and the other control characters are dropped; a note keeps its line breaks.
        {{{"id_comanda", "205"}, {"obs", std::string("sem\0 sal\x01\r\nbem\tpassado", 22)}},
         "205",
         "sem sal\r\nbem\tpassado"},
    };
    for (const auto& a : aceitos) {
        const HttpReply r = Get(Alvo("AdicionarProdutoComanda", ItemApp(a.item)));
        EXPECT_EQ(r.body, R"({"retorno":"OK"})") << a.comanda;
    }
    // An ASSERT is used because the queries below read the orders that the drain writes. After it,
    // every queue row must have IMPRESSO set to 'S'.
    ASSERT_TRUE(Drenar());
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO <> 'S'"), 0);
    for (const auto& a : aceitos) {
        const auto itens = Query(
            "select PEVI_OBSERVACAO from TB_PEDIDO_VENDA_ITEM join TB_PEDIDO_VENDA on PEV_ID = "
            "PEVI_PEDIDO_VENDA where PEV_COMANDA = :c",
            {{"c", a.comanda}});
        ASSERT_EQ(itens.Size(), 1u) << a.comanda;
        // A null observation is compared as "", so the cases without obs match their empty nota.
        EXPECT_EQ(itens.First()[0].IsNull() ? "" : itens.First()[0].AsString(), a.nota) << a.comanda;
    }
    // Each log line is counted once. Only the emoji note reports a "?" replacement, and only the
    // note with "\0" and "\x01" reports removed control characters.
    EXPECT_EQ(LinhasDoLog("Parametro obs: caracteres que o banco de dados não aceita gravados como \"?\": "
                          "sem ? sal"),
              1);
    EXPECT_EQ(LinhasDoLog("Parametro obs: caracteres de controle removidos"), 1);
    const auto item = Query(
        "select PEVI_QUANTIDADE, PEVI_SUB_TOTAL from TB_PEDIDO_VENDA_ITEM join TB_PEDIDO_VENDA on PEV_ID = "
        "PEVI_PEDIDO_VENDA where PEV_COMANDA = '204'");
    // Values are compared as text, so 16383.999 and 131071.99 must come back exact, not rounded.
    EXPECT_EQ(item.First()[0].AsString(), "16383.999");
    EXPECT_EQ(item.First()[1].AsString(), "131071.99");
}

// No event gives a negative amount a meaning: removals and returns have their own events.
TEST_F(Entrada, NegativeAmountsAndLimitsAreRefusedByName) {
    // Order 901 belongs to customer 20, so AumentarLimite has an existing order to act on, and its
    // refusal comes from the negative limite.
    Sql("insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_STATUS, PEV_CLIENTE) values (901, 1, 'A', "
        "20)");
    struct Caso {
        std::string alvo, retorno;
    };
    const Caso casos[] = {
        {"/AdicionarDelivery?cliente=20&qtd=1&vl_total=30&idforma=1&troco=-5&obs=",
         "Parametro troco inválido: '-5' é negativo"},
        {"/AdicionarDelivery?cliente=20&qtd=-1&vl_total=30&idforma=1&troco=0&obs=",
         "Parametro qtd inválido: '-1' é negativo"},
        {"/AdicionarDelivery?cliente=20&qtd=1&vl_total=-30&idforma=1&troco=0&obs=",
         "Parametro vl_total inválido: '-30' é negativo"},
        {"/AumentarLimite?pedido=901&limite=-100", "Parametro limite inválido: '-100' é negativo"},
        {"/AdicionarCliente?telefone=11944443333&endereco=&numero=&bairro=&referencia=&nome=Zeca&limite=-1",
         "Parametro limite inválido: '-1' é negativo"},
    };
    // Counts are taken before the requests. Every case is refused, so the order and person counts
    // must be unchanged afterwards, and no credit limit may be negative.
    const int pedidos = Contar("select count(*) from TB_PEDIDO_VENDA");
    const int pessoas = Contar("select count(*) from TB_PESSOA");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.alvo);
        const HttpReply r = Get(c.alvo);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, RetornoDe(c.retorno));
    }
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA"), pedidos);
    EXPECT_EQ(Contar("select count(*) from TB_PESSOA"), pessoas);
    EXPECT_EQ(Contar("select count(*) from TB_CLIENTE where CLI_LIMITE_CREDITO < 0"), 0);
}

TEST_F(Entrada, DeliveryAndCustomerEventsRefuseOrStore) {
    auto pessoas = [&] { return Contar("select count(*) from TB_PESSOA"); };
    auto pedidos = [&] { return Contar("select count(*) from TB_PEDIDO_VENDA"); };
    const std::string abrir = "/AdicionarDelivery?cliente=20&qtd=1&vl_total=30&idforma=1&troco=0&obs=";

    const int antes = pedidos();
    // 201 characters against PEV_OBSERVACAO's VARCHAR(200) is refused by name. The 20-digit
    // vl_total exceeds its column's limit. Neither request opens an order.
    EXPECT_EQ(Get(abrir + std::string(201, 'o')).body, RetornoDe("Parametro obs com mais de 200 caracteres"));
    EXPECT_EQ(
        Get("/AdicionarDelivery?cliente=20&qtd=1&vl_total=99999999999999999999&idforma=1&troco=0&obs=").body,
        RetornoDe("Parametro vl_total fora do limite: '99999999999999999999'"));
    EXPECT_EQ(pedidos(), antes);

    const HttpReply aberto = Get(abrir + Url("entregar " + kEmoji));
    ASSERT_EQ(aberto.body.rfind(R"({"retorno":"OK)", 0), 0u) << aberto.body;
    // The answer has the form {"retorno":"OK<id>"}. Skipping the 14 characters of {"retorno":"OK
    // and dropping the closing "} (size − 14 − 2) leaves the new order's id.
    const std::string pedido = aberto.body.substr(14, aberto.body.size() - 16);
    // PEV_OBSERVACAO uses the database's WIN1252, so the emoji is stored as "?" and the order is
    // still opened.
    EXPECT_EQ(Um("select PEV_OBSERVACAO from TB_PEDIDO_VENDA where PEV_ID = " + pedido), "entregar ?");

    const std::string item = "/AdicionarProdutoDelivery?id_pedido=" + pedido +
                             "&id_produto=1&qtd=1&vl_total=10&vl_add=0&vl_ret=0&complementos=&unidade=&";
    // The two refusals, an obs of 501 characters and a modo of "x", must add no item to the new
    // order before the valid item is sent.
    EXPECT_EQ(Get(item + "modo=&obs=" + std::string(501, 'o')).body,
              RetornoDe("Parametro obs com mais de 500 caracteres"));
    EXPECT_EQ(Get(item + "modo=x&obs=").body,
              RetornoDe("Parametro modo inválido: 'x' não é um número inteiro"));
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = " + pedido), 0);
    EXPECT_EQ(Get(item + "modo=&obs=" + Url(kEmoji + " bem passado")).body, R"({"retorno":"OK"})");
    EXPECT_EQ(Um("select PEVI_OBSERVACAO from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = " + pedido),
              "? bem passado");

    const std::string cliente =
        "/AdicionarCliente?telefone=11955554444&endereco=&numero=&bairro=&referencia=&";
    const int pessoasAntes = pessoas();
    // 41 characters is one past PES_RSOCIAL_NOME's VARCHAR(40). "1e9" is refused as a number, with
    // a message that does not name the parameter. Neither request adds a person.
    EXPECT_EQ(Get(cliente + "nome=" + std::string(41, 'n')).body,
              RetornoDe("Parametro nome com mais de 40 caracteres"));
    EXPECT_EQ(Get(cliente + "nome=Zeca&limite=1e9").body,
              RetornoDe("'1e9' is not a valid floating point value"));
    EXPECT_EQ(pessoas(), pessoasAntes);
    // The note's column is UTF8 and keeps the emoji; the address's is WIN1252.
    const HttpReply salvo =
        Get("/AdicionarCliente?telefone=11955554444&numero=&bairro=&referencia=&nome=Zeca&observacao=" +
            Url("gosta de " + kEmoji) + "&endereco=" + Url("Rua " + kEmoji));
    ASSERT_EQ(salvo.body.rfind(R"({"retorno":"OK)", 0), 0u) << salvo.body;
    EXPECT_EQ(Um("select PES_OBSERVACAO from TB_PESSOA where PES_TELEFONE = '11955554444'"),
              "gosta de " + kEmoji);
    EXPECT_EQ(Um("select PES_ENDERECO from TB_PESSOA where PES_TELEFONE = '11955554444'"), "Rua ?");

    // Order 900 with item 1 gives AlteraObs a row to change. The same order later carries code 77
    // as the transfer's source.
    Sql("insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_STATUS) values (900, 1, 'A')");
    Sql("insert into TB_PEDIDO_VENDA_ITEM (PEVI_EMPRESA, PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, PEVI_PRODUTO) "
        "values (1, 900, 1, 1)");
    EXPECT_EQ(Get("/AlteraObs?pedido=900&item=1&obs=" + std::string(501, 'o')).body,
              RetornoDe("Parametro obs com mais de 500 caracteres"));
    EXPECT_EQ(Get("/AlteraObs?pedido=900&item=1&obs=" + Url("com " + kEmoji)).body, R"({"retorno":"OK"})");
    EXPECT_EQ(Um("select PEVI_OBSERVACAO from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = 900"), "com ?");

    // A transfer's target code may become a new order's code.
    Sql("update TB_PEDIDO_VENDA set PEV_COMANDA = '77' where PEV_ID = 900");
    // An 11-character target is refused, and order 900 keeps status 'A'. A 10-character target
    // succeeds. The final query compares against "<nenhuma>" to require that an open order with
    // code ABCDEFGHIJ holds an item.
    EXPECT_EQ(Get("/TransferirComanda?id_comanda_de=77&id_comanda_para=ABCDEFGHIJK").body,
              RetornoDe("Parametro id_comanda_para com mais de 10 caracteres"));
    EXPECT_EQ(Um("select PEV_STATUS from TB_PEDIDO_VENDA where PEV_ID = 900"), "A");
    EXPECT_EQ(Get("/TransferirComanda?id_comanda_de=77&id_comanda_para=ABCDEFGHIJ").body,
              R"({"retorno":"OK"})");
    EXPECT_EQ(Um("select PEVI_PEDIDO_VENDA from TB_PEDIDO_VENDA_ITEM join TB_PEDIDO_VENDA on PEV_ID = "
                 "PEVI_PEDIDO_VENDA where PEV_COMANDA = 'ABCDEFGHIJ' and PEV_STATUS = 'A'") != "<nenhuma>",
              true);
}

// A user's typing gets a clear message naming the parameter or the list as usual, never the database's
// own text.
TEST_F(Entrada, ListsAnswerAListOrAClearMessage) {
    // 30 characters exceeds every code column edited here: 10 for PEV_COMANDA, 8 for MSA_CODIGO
    // and 12 for VDR_LOGIN. With the added "X", it also exceeds PRD_DESCRICAO's 30. Too-long or
    // unstorable search text gets an empty list or the event's usual answer. Malformed or missing
    // numbers get status 500 with a message naming the parameter.
    const std::string longo = std::string(30, 'L');
    const std::string emoji = Url(kEmoji);
    struct Caso {
        std::string alvo;
        int status;
        std::string corpo;  // "<lista>": a non-empty JSON array
    };
    const Caso casos[] = {
        {"/ListarComandaBusca?comanda=" + longo, 200, "[]"},
        {"/ListarComandaBusca?comanda=" + emoji, 200, "[]"},
        {"/ListarComandaBusca?comanda=1", 200, "<lista>"},
        {"/ListarComandaBusca?comanda=" + std::string(40, '%') + "1", 200, "<lista>"},
        {"/ListarComandasBusca?comanda=" + longo, 200, "[]"},
        {"/ComandaBloqueada?comanda=" + longo, 200, R"({"retorno":"N"})"},
        {"/ComandaBloqueada?comanda=" + emoji, 200, R"({"retorno":"N"})"},
        {"/Saida?comanda=" + longo, 200, R"({"retorno":"ANAO ENCONTRADO"})"},
        {"/ListarProduto?id_categoria=0&pagina=1&termo_busca=" + longo + "X", 200, "[]"},
        {"/ListarProdutoH?id_categoria=0&pagina=1&termo_busca=" + longo + "X", 200, "[]"},
        {"/ListarProduto?id_categoria=0&pagina=1&termo_busca=" + std::string(60, '%'), 200, "<lista>"},
        {"/ListarProduto?id_categoria=0&pagina=1&termo_busca=" + emoji, 200, "[]"},
        {"/ListarProduto?id_categoria=0&termo_busca=", 200, "<lista>"},
        {"/ListarProdutoComanda?id_comanda=" + longo, 200, R"({"retorno":"OK"})"},
        {"/PainelCozinha?vendedor=" + longo, 200, R"({"retorno":"OK"})"},
        {"/Limite?pedido=" + longo + "&total=1&tipo=I", 200, R"({"retorno":"OK"})"},
        {"/BuscaCliente?tipo=nome&busca=" + std::string(60, 'N'), 200, R"([{"retorno":"OK"}])"},
        {"/ExisteComanda?comanda=" + longo, 200, R"({"retorno":"OKK"})"},
        {"/ValidarLogin?usuario=" + longo + "&senha=1234", 200, R"({"retorno":"Usuário inválido"})"},
        {"/ListaOpcionais?produto=abc", 500, "Parametro produto inválido: 'abc' não é um número inteiro"},
        {"/ListaOpcionais?produto=", 500, "Parametro produto não informado"},
        {"/DetalheProducao?pedido=&sequencia=1", 500, "Parametro pedido não informado"},
        {"/DetalheProducao?pedido=1&sequencia=x", 500,
         "Parametro sequencia inválido: 'x' não é um número inteiro"},
        {"/ListarSubCategoria?categoria=x", 500, "Parametro categoria inválido: 'x' não é um número inteiro"},
        {"/BuscaFoto?produto=", 500, "Parametro produto não informado"},
        {"/ClienteBloqueado?cliente=1.5", 500, "Parametro cliente inválido: '1.5' não é um número inteiro"},
        {"/ListarProdutoComanda2?id_pedido=99999999999", 500,
         "Parametro id_pedido fora do limite: '99999999999'"},
    };
    // "<lista>" accepts any body that starts with "[" and is longer than "[]". On failure only the
    // first 200 characters are printed.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.alvo);
        const HttpReply r = Get(c.alvo);
        EXPECT_EQ(r.status, c.status);
        if (c.corpo == "<lista>")
            EXPECT_TRUE(r.body.size() > 2 && r.body.front() == '[' && r.body != "[]")
                << r.body.substr(0, 200);
        else
            EXPECT_EQ(r.body, c.corpo);
    }
}

}  // namespace
}  // namespace sc::test
