/*
 * Tests TGlobal::CarregarParametrosSistema, which loads one company's and one user's settings from
 * the database into a shared ParametrosSistema. The data includes joined tables, fallback values
 * the query uses for null columns, derived folders and the company logo. The suite builds one
 * sample database and adds companies 2 to 4 to it. Before each test the settings are reset to
 * point at that database, and Load reads back the object that TGlobal publishes. Logo bytes are
 * stored as they are and decoded only by RetornarLogoEmpresa.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/TGlobal.h"
#include "support/AppTestSupport.h"
#include "support/TestDatabase.h"

namespace sc {
namespace {

class CarregarParametrosSistema : public ::testing::Test {
protected:
    // Runs once for the whole suite; company 1 comes from the sample data with every joined row
    // present.
    static void SetUpTestSuite() {
        test::TestDatabase::Options options;
        options.sample = true;
        db_ = new test::TestDatabase(options);
        auto c = db_->Connect();
        // Company 2: a logo, a document folder that already ends in a separator, no joined rows.
        c.Execute(
            "insert into tb_empresa (emp_id, emp_fantasia, emp_logo, emp_caminho_doc_fiscais)"
            " values (2, 'Filial', :logo, 'D:\\Docs\\')",
            {{"logo", db::Bytes{test::MakeJpeg(16, 8)}}});
        // Company 3: bytes that are not a JPEG picture.
        c.Execute("insert into tb_empresa (emp_id, emp_logo) values (3, :logo)",
                  {{"logo", db::Bytes{"GIF89a not a jpeg"}}});
        // Company 4: an empty logo and an empty document folder.
        c.Execute("insert into tb_empresa (emp_id, emp_logo, emp_caminho_doc_fiscais) values (4, :logo, '')",
                  {{"logo", db::Bytes{""}}});
    }
    // Frees the database made for the suite.
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    // Reset first, so a test that changed the settings, as the unreachable-database one does,
    // cannot affect the next.
    void SetUp() override {
        test::ResetSettings();
        db_->UseInSettings();
    }
    // Returns the ParametrosSistema that TGlobal holds after the load.
    std::shared_ptr<const ParametrosSistema> Load(int empresa, int usuario) {
        TGlobal::GetInstance().CarregarParametrosSistema(empresa, usuario);
        return TGlobal::GetInstance().Parametros();
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite.
    static test::TestDatabase* db_;
};

test::TestDatabase* CarregarParametrosSistema::db_ = nullptr;

TEST_F(CarregarParametrosSistema, ACompanyWithEveryJoinedTable) {
    const auto p = Load(1, 1);
    EXPECT_EQ(p->EmpId, 1);
    EXPECT_EQ(p->EmpRazao_social, "Restaurante Exemplo Ltda");
    EXPECT_EQ(p->EmpFantasia, "Sabor da Praça");
    EXPECT_EQ(p->EmpCnpj, "12345678000195");
    EXPECT_EQ(p->EmpCep, "01001000");
    EXPECT_EQ(p->EmpCidade, 1);
    EXPECT_EQ(p->CidNome, "São Paulo");
    EXPECT_EQ(p->CidCodigoMunicipio, "3550308");
    EXPECT_EQ(p->EstSigla, "SP");
    EXPECT_EQ(p->EmpTelefone, "1133334444");
    EXPECT_EQ(p->EmpEmail, "contato@sabordapraca.com.br");
    EXPECT_EQ(p->EmpDt_instituicao, (db::Date{2010, 3, 1}));
    EXPECT_DOUBLE_EQ(p->EmpVlrSalarioMinimo, 1412.0);
    EXPECT_FALSE(p->EmpLogo.has_value());
    // With no logo, there is no picture to return.
    EXPECT_EQ(TGlobal::GetInstance().RetornarLogoEmpresa(), nullptr);
    // Fiscal settings, with the query's values for null columns.
    EXPECT_EQ(p->EmpnWsUf, "SP");
    EXPECT_EQ(p->EmpnWsSSLType, 5);
    EXPECT_EQ(p->EmpnWsTimeOut, 5000);
    EXPECT_EQ(p->EmpnVersaoNFe, "4.00");
    EXPECT_EQ(p->EmpnVersaoCTe, "3.00");
    EXPECT_EQ(p->EmpnVersaoMDFe, "1.00");
    EXPECT_EQ(p->EmpnCertificadoSSLLib, -1);
    EXPECT_EQ(p->EmpnCertificadoXMLSignLib, -1);
    EXPECT_EQ(p->EmpnNrViasNfce, 1);
    EXPECT_EQ(p->EmpnNrViasNfe, 0);
    EXPECT_EQ(p->EmpnCancelarNota, "N");
    // A null timestamp column becomes a default-constructed Timestamp.
    EXPECT_EQ(p->EmpnDtHrCont, db::Timestamp{});
    // Registration settings and technical contact.
    EXPECT_DOUBLE_EQ(p->EmpcPisAliqSai, 0.65);
    EXPECT_DOUBLE_EQ(p->EmpcIpiAliq, 0.0);
    EXPECT_EQ(p->EmpcValidarPlanoContas, "N");
    EXPECT_EQ(p->EmpcEstoqueLoja, "S");
    EXPECT_DOUBLE_EQ(p->EmpcRecMulta, 2.0);
    EXPECT_EQ(p->EmrtIdCSRT, 1);
    EXPECT_EQ(p->EmrtNome, "Suporte Técnico Exemplo");
    // Derived folders.
    EXPECT_EQ(p->EmpCaminhoDocFiscais, "C:\\Tarvelin\\Fiscal\\");
    EXPECT_EQ(p->EmpnCaminhoLOG, "C:\\Tarvelin\\NFe\\LOG\\");
    EXPECT_EQ(p->EmpnCaminhoNFe, "C:\\Tarvelin\\NFe\\");
    EXPECT_EQ(p->EmpnCaminhoPDF, "C:\\Tarvelin\\NFe\\PDF\\");
    EXPECT_EQ(p->EmpnCaminhoEVENTONFCe, "C:\\Tarvelin\\NFCe\\");
    // These two folders come out as the bare suffix, so their base is empty for this company.
    EXPECT_EQ(p->EmpnCaminhoLOGMDFe, "\\LOG\\");
    EXPECT_EQ(p->EmpnCaminhoPDFNFSe, "\\PDF\\");
    EXPECT_FALSE(p->OSGarantiaVencida);
    // The user, with the defaults of its null columns.
    EXPECT_EQ(p->UsuId, 1);
    EXPECT_EQ(p->UsuNome, "Administrador");
    EXPECT_EQ(p->UsuVendedor, 10);
    EXPECT_EQ(p->UsuJuntarPedidos, "S");
    EXPECT_EQ(p->UsuPdvFinalizarVenda, "S");
    EXPECT_EQ(p->UsuTipoDescMax, "P");
    EXPECT_DOUBLE_EQ(p->UsuDescMax, 0.0);
}

TEST_F(CarregarParametrosSistema, ACompanyWithALogoAndNoJoinedRows) {
    const auto p = Load(2, 1);
    EXPECT_EQ(p->EmpFantasia, "Filial");
    EXPECT_EQ(p->CidNome, "");
    EXPECT_EQ(p->EmpnVersaoNFe, "3.10") << "the joined row is missing: the query's value for null";
    EXPECT_EQ(p->EmpnCertificadoHTTPLib, -1);
    EXPECT_EQ(p->EmpnCaminhoLOG, "\\LOG\\");
    EXPECT_EQ(p->EmpnCaminhoPDF, "\\PDF\\");
    EXPECT_EQ(p->EmpCaminhoDocFiscais, "D:\\Docs\\\\") << "one separator appended, even after one";
    ASSERT_TRUE(p->EmpLogo.has_value());
    EXPECT_EQ(*p->EmpLogo, test::MakeJpeg(16, 8));

    // Every print gets a complete picture of its own.
    const auto first = TGlobal::GetInstance().RetornarLogoEmpresa();
    const auto second = TGlobal::GetInstance().RetornarLogoEmpresa();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->Data(), *p->EmpLogo);
    EXPECT_EQ(second->Data(), *p->EmpLogo);
    EXPECT_EQ(second->Width(), 16);
}

// A load with a logo comes first, so any value that survived from an earlier load would show up
// here.
TEST_F(CarregarParametrosSistema, AMissingCompanyAndUserLeaveEveryPropertyEmpty) {
    Load(2, 1);
    const auto p = Load(99, 5);
    const ParametrosSistema vazio;
    EXPECT_EQ(p->EmpId, 0);
    EXPECT_EQ(p->EmpFantasia, "");
    EXPECT_EQ(p->EmpnVersaoNFe, "") << "no row, no value for null";
    // Without a company row the query's fallback values do not apply either, so the field is 0,
    // not -1.
    EXPECT_EQ(p->EmpnCertificadoSSLLib, 0);
    EXPECT_EQ(p->EmpDt_instituicao, vazio.EmpDt_instituicao);
    EXPECT_FALSE(p->EmpLogo.has_value());
    EXPECT_EQ(p->EmpCaminhoDocFiscais, "");
    // This derived folder is still built from an empty base and is the only non-empty path.
    EXPECT_EQ(p->EmpnCaminhoLOG, "\\LOG\\");
    EXPECT_EQ(p->UsuId, 0);
    EXPECT_EQ(p->UsuNome, "");
    EXPECT_EQ(p->UsuJuntarPedidos, "");
    EXPECT_EQ(TGlobal::GetInstance().RetornarLogoEmpresa(), nullptr);
}

// The load itself accepts bytes that are not JPEG; only the request for the picture throws.
TEST_F(CarregarParametrosSistema, LogoBytesThatAreNotJpegFailOnlyWhenThePictureIsAskedFor) {
    const auto p = Load(3, 1);
    ASSERT_TRUE(p->EmpLogo.has_value());
    EXPECT_THROW(TGlobal::GetInstance().RetornarLogoEmpresa(), std::runtime_error);

    const auto empty = Load(4, 1);
    EXPECT_FALSE(empty->EmpLogo.has_value()) << "an empty logo counts as none";
    EXPECT_EQ(empty->EmpCaminhoDocFiscais, "");
}

// The settings now name a local file that does not exist. The load throws DbError and leaves no
// values from the earlier successful load.
TEST_F(CarregarParametrosSistema, AnUnreachableDatabaseFailsTheLoad) {
    Load(1, 1);
    SettingsStore::Instance().Update([](Settings& s) {
        s.edt_banco = "/nao/existe/dados.fdb";
        s.edt_host.clear();
        s.edt_porta.clear();
    });
    EXPECT_THROW(TGlobal::GetInstance().CarregarParametrosSistema(1, 1), db::DbError);
    EXPECT_EQ(TGlobal::GetInstance().Parametros()->EmpFantasia, "");
}

}  // namespace
}  // namespace sc
