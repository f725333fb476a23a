/*
 * Tests the catalogue events of a ServidorDeEventos that the whole suite shares: product listing
 * with paging, ordering, filters and extra sale units, pictures, option lists, groups, sub-groups
 * and payment methods. SetUpTestSuite inserts the products and units described above the class
 * once, on top of the sample data. SetUp puts ORDEM back to "A" before each test, because one test
 * changes it. Each test sends GET requests and reads values out of the JSON bodies with Valores
 * and Juntos, comparing them with counts and prices derived from those rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EventosFixture.h"
#include "db/Connection.h"

namespace sc::test {
namespace {

// The sample catalogue plus: group 9 with 45 products "Item 01".."Item 45" (ids 101..145) for the
// pages; group 8 with "Pastel" (50, 2.50, a picture, units CX6 "M" x6 and FR4 divided by 4, both
// for sale), "Pastel Assado" (51, its one unit not for sale) and "Pão de Queijo" (52, unit SC with
// its own price 7.00); "Sem Grupo" (60) in group 0.
class EventosCatalogoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servidor_ = std::make_unique<ServidorDeEventos>();
        db::Connection con = servidor_->Db().Connect();
        const std::string produto =
            "insert into TB_PRODUTO (PRD_ID, PRD_EMPRESA, PRD_CODIGO, PRD_DESCRICAO, PRD_UN_VENDA, "
            "PRD_PRECO_VENDA, PRD_GRUPO, PRD_SUBGRUPO, PRD_EXPORTAR, PRD_STATUS, PRD_IMAGEM) "
            "values (:id, 1, :codigo, :descricao, 'UN', :preco, :grupo, null, 'S', 'A', :imagem)";
        // The loop gives ids 101..145, codes "901".."945" and prices 2..46. For example, i = 1
        // gives n = "01", id 101, code "901", description "Item 01" and price 2.0.
        for (int i = 1; i <= 45; ++i) {
            // Zero padding makes descriptions sort as text in numeric order, so "Item 09" comes
            // before "Item 10".
            const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
            con.Execute(produto, {{"id", 100 + i},
                                  {"codigo", "9" + n},
                                  {"descricao", "Item " + n},
                                  {"preco", 1.0 + i},
                                  {"grupo", 9},
                                  {"imagem", nullptr}});
        }
        // Only Pastel gets a picture. Its 256 bytes are the value the base64 tests compare
        // against.
        con.Execute(produto, {{"id", 50},
                              {"codigo", "500"},
                              {"descricao", "Pastel"},
                              {"preco", 2.5},
                              {"grupo", 8},
                              {"imagem", db::Bytes{Foto()}}});
        con.Execute(produto, {{"id", 51},
                              {"codigo", "501"},
                              {"descricao", "Pastel Assado"},
                              {"preco", 3.0},
                              {"grupo", 8},
                              {"imagem", nullptr}});
        con.Execute(produto, {{"id", 52},
                              {"codigo", "502"},
                              {"descricao", "Pão de Queijo"},
                              {"preco", 1.0},
                              {"grupo", 8},
                              {"imagem", nullptr}});
        con.Execute(produto, {{"id", 60},
                              {"codigo", "600"},
                              {"descricao", "Sem Grupo"},
                              {"preco", 4.0},
                              {"grupo", 0},
                              {"imagem", nullptr}});
        const std::string unidade =
            "insert into TB_PRODUTO_UNIDADE (PRDU_EMPRESA, PRDU_PRODUTO, PRDU_UNIDADE, PRDU_UTILIZAR_VENDA, "
            "PRDU_QUANTIDADE, PRDU_FATOR_CONVERSAO, PRDU_PRECO_VENDA) values (1, :produto, :unidade, :venda, "
            ":quantidade, :fator, :preco)";
        // A unit's price is derived when its own is 0 or null. With fator "M" the base price is
        // multiplied by the quantity, so CX6 is 2.50 × 6 = 15. With "D" it is divided, so FR4 is
        // 2.50 / 4 = 0.625. SC keeps its own 7.00, as the sale-units test expects.
        con.Execute(unidade, {{"produto", 50},
                              {"unidade", "CX6"},
                              {"venda", "S"},
                              {"quantidade", 6},
                              {"fator", "M"},
                              {"preco", 0.0}});
        con.Execute(unidade, {{"produto", 50},
                              {"unidade", "FR4"},
                              {"venda", "S"},
                              {"quantidade", 4},
                              {"fator", "D"},
                              {"preco", nullptr}});
        // This unit has PRDU_UTILIZAR_VENDA set to "N", so product 51 is listed only with its UN
        // row.
        con.Execute(unidade, {{"produto", 51},
                              {"unidade", "CX"},
                              {"venda", "N"},
                              {"quantidade", 10},
                              {"fator", "M"},
                              {"preco", 0.0}});
        con.Execute(unidade, {{"produto", 52},
                              {"unidade", "SC"},
                              {"venda", "S"},
                              {"quantidade", 3},
                              {"fator", "M"},
                              {"preco", 7.0}});
    }
    // The shared server is destroyed when the suite ends.
    static void TearDownTestSuite() { servidor_.reset(); }

    void SetUp() override {
        // Resets ORDEM because the ordering test changes it. Other tests can then expect "Item 01"
        // first, whatever order they run in.
        SettingsStore::Instance().Update([](Settings& s) { s.ORDEM = "A"; });
    }

    // Every byte value once, so the base64 text covers the whole alphabet and the padding.
    static std::string Foto() {
        // 256 bytes make 85 groups of three plus one byte, so the base64 text ends with one
        // character pair and "==".
        std::string bytes;
        for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
        return bytes;
    }

    static HttpReply Get(const std::string& target) { return servidor_->Get(target); }

    // "id/unit/price" of every product row, sorted, for comparisons that ignore the order.
    static std::vector<std::string> Linhas(const std::string& corpo) {
        const auto ids = Valores(corpo, "PRD_ID");
        const auto unidades = Valores(corpo, "UNIDADE");
        const auto precos = Valores(corpo, "PRD_PRECO_VENDA");
        std::vector<std::string> linhas;
        for (std::size_t i = 0; i < ids.size(); ++i)
            linhas.push_back(ids[i] + "/" + unidades[i] + "/" + precos[i]);
        std::sort(linhas.begin(), linhas.end());
        return linhas;
    }

    static inline std::unique_ptr<ServidorDeEventos> servidor_;
};

// Encodes each full group of three bytes as four characters of the standard alphabet. After the
// loop, a single leftover byte gets two characters and "==", which is the case for Foto's 256
// bytes.
std::string Base64(const std::string& bytes) {
    static const char* alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to unsigned char keep bytes of 0x80 and above from sign-extending. The three
        // bytes fill 24 bits, and shifts of 18, 12, 6 and 0 take four 6-bit indices.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += alfabeto[(v >> s) & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        // The leftover byte sits in bits 23..16. Its first index is bits 23..18, and its second is
        // bits 17..12 with the low four bits zero.
        out += std::string{alfabeto[(v >> 18) & 63], alfabeto[(v >> 12) & 63]} + "==";
    }
    return out;
}

TEST_F(EventosCatalogoTest, PagesHoldTwentyRowsOfTheOrderedList) {
    struct Caso {
        std::string pagina;
        std::string primeiro, ultimo;
        std::size_t linhas;
    };
    // With 20 rows a page, page 3 holds the last 5 of 45. Page 0 returns all 45 without paging,
    // and page 4, past the end, answers "[]".
    const Caso casos[] = {
        {"1", "Item 01", "Item 20", 20},
        {"2", "Item 21", "Item 40", 20},
        {"3", "Item 41", "Item 45", 5},
        {"0", "Item 01", "Item 45", 45},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE("pagina " + c.pagina);
        const HttpReply r = Get("/ListarProduto?id_categoria=9&termo_busca=&pagina=" + c.pagina);
        ASSERT_EQ(r.status, 200) << r.body;
        const auto descricoes = Valores(r.body, "PRD_DESCRICAO");
        ASSERT_EQ(descricoes.size(), c.linhas);
        EXPECT_EQ(descricoes.front(), c.primeiro);
        EXPECT_EQ(descricoes.back(), c.ultimo);
    }
    EXPECT_EQ(Get("/ListarProduto?id_categoria=9&termo_busca=&pagina=4").body, "[]");
}

TEST_F(EventosCatalogoTest, OrderFollowsTheSwitchForListarProdutoAndIsAlwaysDescendingForTheVariant) {
    struct Caso {
        std::string evento, ordem, primeiro;
    };
    // ListarProduto follows ORDEM, while ListarProdutoH puts "Item 45" first under either setting.
    const Caso casos[] = {
        {"ListarProduto", "A", "Item 01"},
        {"ListarProduto", "Z", "Item 45"},
        {"ListarProdutoH", "A", "Item 45"},
        {"ListarProdutoH", "Z", "Item 45"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.evento + " ORDEM " + c.ordem);
        SettingsStore::Instance().Update([&](Settings& s) { s.ORDEM = c.ordem; });
        const HttpReply r = Get("/" + c.evento + "?id_categoria=9&termo_busca=&pagina=1");
        ASSERT_EQ(r.status, 200) << r.body;
        const auto descricoes = Valores(r.body, "PRD_DESCRICAO");
        ASSERT_FALSE(descricoes.empty());
        EXPECT_EQ(descricoes.front(), c.primeiro);
    }
}

TEST_F(EventosCatalogoTest, GroupSubGroupAndSearchFilters) {
    struct Caso {
        std::string consulta;
        std::string ids;  // PRD_ID of every row, sorted
    };
    const Caso casos[] = {
        {"id_categoria=3&termo_busca=**", "3,3,5"},  // sub-group 3; product 3 twice (UN and CX)
        {"id_categoria=2&termo_busca=suco", "2"},    // group 2, description contains SUCO
        {"id_categoria=2&termo_busca=103", "3,3"},   // code equality, both branches
        {"id_categoria=2&termo_busca=10", ""},       // a code is never a partial match
        {"id_categoria=1&termo_busca=suco", ""},     // the term within group 1 only
        {"id_categoria=&termo_busca=", "60"},        // empty is group 0, not every group
        {"id_categoria=0&termo_busca=x-burguer", "1"},
        {"id_categoria=0&termo_busca=X_B", "1"},            // "_" is any one character
        {"id_categoria=0&termo_busca=%C3%A7a%C3%AD", ""},   // "çaí": accents are not upper-cased
        {"id_categoria=0&termo_busca=%C3%87A%C3%8D", "2"},  // "ÇAÍ" matches "Suco de Açaí"
        {"id_categoria=8&termo_busca=pastel", "50,50,50,51"},
    };
    // Every case asks for page 0, so all matching rows come back.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.consulta);
        const HttpReply r = Get("/ListarProduto?pagina=0&" + c.consulta);
        ASSERT_EQ(r.status, 200) << r.body;
        auto ids = Valores(r.body, "PRD_ID");
        // The ids are sorted numerically, because text order would put "101" before "3".
        std::sort(ids.begin(), ids.end(),
                  [](const auto& a, const auto& b) { return std::stoi(a) < std::stoi(b); });
        EXPECT_EQ(Juntos(ids), c.ids);
    }
}

TEST_F(EventosCatalogoTest, EveryGroupWithTheSubGroupMarkerOrNoTermOrAWildcardTerm) {
    const std::string todos = Get("/ListarProduto?id_categoria=0&termo_busca=&pagina=0").body;
    const auto ids = Valores(todos, "PRD_ID");
    // 45 items, 1..5 with product 3's extra unit, 50 three times, 51, 52 twice, 60.
    EXPECT_EQ(ids.size(), 45u + 6u + 3u + 1u + 2u + 1u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "6"), 0) << "inactive";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "7"), 0) << "not offered to the apps";
    EXPECT_EQ(Get("/ListarProduto?id_categoria=0&termo_busca=**&pagina=0").body, todos);
    EXPECT_EQ(Get("/ListarProduto?id_categoria=0&termo_busca=%25&pagina=0").body, todos);
}

TEST_F(EventosCatalogoTest, ExtraSaleUnitsAndTheirPrices) {
    // ListarProduto lists every unit, with prices derived as at the unit inserts; for example,
    // sample product 3's CX is 5 × 12 = 60. ListarProdutoH lists only the extra sale units, so no
    // UN rows appear and product 51 is absent.
    EXPECT_EQ(Linhas(Get("/ListarProduto?id_categoria=8&termo_busca=&pagina=0").body),
              (std::vector<std::string>{"50/CX6/15", "50/FR4/0.625", "50/UN/2.5", "51/UN/3", "52/SC/7",
                                        "52/UN/1"}));
    EXPECT_EQ(Linhas(Get("/ListarProdutoH?id_categoria=8&termo_busca=&pagina=0").body),
              (std::vector<std::string>{"50/CX6/15", "50/FR4/0.625", "52/SC/7"}));
    // Sample product 3: unit CX (x12, price 0) for sale, PCT not.
    EXPECT_EQ(Linhas(Get("/ListarProduto?id_categoria=3&termo_busca=**&pagina=0").body),
              (std::vector<std::string>{"3/CX/60", "3/UN/5", "5/UN/3.5"}));
}

TEST_F(EventosCatalogoTest, ProductRowsCarryTheirKeysInOrderAndThePictureAsBase64) {
    // "Pastel" in group 8 matches 50 in three units and 51 in one. The three rows of product 50
    // carry the picture as base64, and 51's carries null.
    const HttpReply r = Get("/ListarProduto?id_categoria=8&termo_busca=Pastel&pagina=1");
    ASSERT_EQ(r.status, 200);
    // The prefix fixes the first three keys and their order: PRD_EXPORTAR, PRD_EMPRESA, then
    // PRD_ID.
    EXPECT_EQ(r.body.rfind("[{\"PRD_EXPORTAR\": \"S\", \"PRD_EMPRESA\": 1, \"PRD_ID\": ", 0), 0u) << r.body;
    const auto imagens = Valores(r.body, "PRD_IMAGEM");
    ASSERT_EQ(imagens.size(), 4u);
    EXPECT_EQ(std::count(imagens.begin(), imagens.end(), Base64(Foto())), 3);
    EXPECT_EQ(std::count(imagens.begin(), imagens.end(), "null"), 1);
    for (const char* chave : {"PRD_STATUS", "PRD_DESCRICAO", "PRD_GRUPO", "UNIDADE", "PRD_PRECO_VENDA"})
        EXPECT_EQ(Valores(r.body, chave).size(), 4u) << chave;
}

// The event reads the parameter produto. A request with only id_produto fails with 500 and
// "Invalid DWParam". A product with no row answers {"retorno":"OK"}, while one without a picture
// gives null.
TEST_F(EventosCatalogoTest, BuscaFotoReadsTheUndeclaredProduto) {
    EXPECT_EQ(Get("/BuscaFoto?produto=50").body, "[{\"PRD_IMAGEM\": \"" + Base64(Foto()) + "\"}]");
    EXPECT_EQ(Get("/BuscaFoto?produto=1").body, "[{\"PRD_IMAGEM\": null}]");
    EXPECT_EQ(Get("/BuscaFoto?produto=999").body, R"({"retorno":"OK"})");
    const HttpReply soDeclarado = Get("/BuscaFoto?id_produto=50");
    EXPECT_EQ(soDeclarado.status, 500);
    EXPECT_EQ(soDeclarado.body, "Invalid DWParam");
}

TEST_F(EventosCatalogoTest, ListaOpcionaisGivesAdditionsThenModesThenRemovalsByDescription) {
    // Additions (A) come first, then modes (M), then removals (R), each sorted by description, so
    // Bacon, Ovo and Queijo extra precede Ao ponto. Product 3 has no options and gets the plain
    // "OK" object.
    EXPECT_EQ(
        Get("/ListaOpcionais?produto=1").body,
        "[{\"COM_ID\": 1, \"COM_DESCRICAO\": \"Bacon\", \"COM_VALOR\": 3, \"COM_TIPO\": \"A\"}, "
        "{\"COM_ID\": 4, \"COM_DESCRICAO\": \"Ovo\", \"COM_VALOR\": 2, \"COM_TIPO\": \"A\"}, "
        "{\"COM_ID\": 2, \"COM_DESCRICAO\": \"Queijo extra\", \"COM_VALOR\": 2.5, \"COM_TIPO\": \"A\"}, "
        "{\"COM_ID\": 2, \"COM_DESCRICAO\": \"Ao ponto\", \"COM_VALOR\": 0, \"COM_TIPO\": \"M\"}, "
        "{\"COM_ID\": 3, \"COM_DESCRICAO\": \"Bem passado\", \"COM_VALOR\": 0, \"COM_TIPO\": \"M\"}, "
        "{\"COM_ID\": 1, \"COM_DESCRICAO\": \"Mal passado\", \"COM_VALOR\": 0, \"COM_TIPO\": \"M\"}, "
        "{\"COM_ID\": 3, \"COM_DESCRICAO\": \"Sem cebola\", \"COM_VALOR\": 0, \"COM_TIPO\": \"R\"}]");
    EXPECT_EQ(Get("/ListaOpcionais?produto=3").body, R"({"retorno":"OK"})");
}

TEST_F(EventosCatalogoTest, GroupsSubGroupsAndPaymentMethodsShownInTheApps) {
    EXPECT_EQ(Get("/ListarCategoria").body,
              "[{\"PGRU_ID\": 2, \"PGRU_DESCRICAO\": \"Bebidas\", \"PGRU_EXIBIR_TOUCH\": \"S\"}, "
              "{\"PGRU_ID\": 1, \"PGRU_DESCRICAO\": \"Lanches\", \"PGRU_EXIBIR_TOUCH\": \"S\"}, "
              "{\"PGRU_ID\": 3, \"PGRU_DESCRICAO\": \"Pratos\", \"PGRU_EXIBIR_TOUCH\": \"S\"}]");
    EXPECT_EQ(Juntos(Valores(Get("/ListarSubCategoria?categoria=2").body, "PSGR_DESCRICAO")),
              "Refrigerantes,Sucos");
    EXPECT_EQ(Get("/ListarSubCategoria?categoria=3").body, "[]");
    EXPECT_EQ(Juntos(Valores(Get("/ListaFormas").body, "ESP_DESCRICAO")),
              "Dinheiro,Cart\\u00E3o de Cr\\u00E9dito,Cart\\u00E3o de D\\u00E9bito,PIX");
}

// A request without a page gets the first one; a page below one is refused by name, never with the
// database's text about OFFSET or SKIP.
TEST_F(EventosCatalogoTest, NoPageMeansTheFirstAndPagesBelowOneAreRefused) {
    // Leaving out pagina gives a body identical to page 1, and a non-empty one. Negative pages
    // answer 500 with the value quoted.
    const HttpReply semPagina = Get("/ListarProduto?id_categoria=0&termo_busca=");
    const HttpReply primeira = Get("/ListarProduto?id_categoria=0&termo_busca=&pagina=1");
    EXPECT_EQ(semPagina.status, 200);
    EXPECT_EQ(semPagina.body, primeira.body);
    EXPECT_NE(semPagina.body, "[]");
    for (const char* pagina : {"-1", "-20"}) {
        const HttpReply r = Get(std::string("/ListarProduto?id_categoria=9&termo_busca=&pagina=") + pagina);
        EXPECT_EQ(r.status, 500) << pagina;
        EXPECT_EQ(r.body, std::string("Parametro pagina inválido: '") + pagina + "'");
    }
}

TEST_F(EventosCatalogoTest, NumbersThatAreNotWholeFailTheRequest) {
    struct Caso {
        std::string consulta, mensagem;
    };
    // A page or group that is not a whole number fails the request with 500 and a message naming
    // the parameter, even with the "**" term.
    const Caso casos[] = {
        {"id_categoria=0&termo_busca=&pagina=x", "Parametro pagina inválido: 'x' não é um número inteiro"},
        {"id_categoria=1.5&termo_busca=&pagina=1",
         "Parametro id_categoria inválido: '1.5' não é um número inteiro"},
        {"id_categoria=abc&termo_busca=**&pagina=0",
         "Parametro id_categoria inválido: 'abc' não é um número inteiro"},
    };
    for (const auto& c : casos) {
        const HttpReply r = Get("/ListarProduto?" + c.consulta);
        EXPECT_EQ(r.status, 500) << c.consulta;
        EXPECT_EQ(r.body, c.mensagem);
    }
}

}  // namespace
}  // namespace sc::test
