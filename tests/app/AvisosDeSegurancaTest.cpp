/*
 * Checks that the start-up security warnings each appear exactly once when they apply. One warning
 * is for a REST login pair that is the factory one, whether left to default or written out; the
 * other is for a Conf.ini that every user can read. Each case writes Conf.ini into a fresh folder,
 * sets its mode, runs AvisosDeSeguranca and counts the matching log lines.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/ConfigFiles.h"
#include "http/Tentativas.h"
#include "support/AppTestSupport.h"

namespace sc {
namespace {

using test::LogCapture;
using test::TempDir;
using test::WriteFile;

TEST(AvisosDeSeguranca, TheFactoryPairAndAConfIniAnyoneCanReadAreLoggedAtStartUp) {
    struct Caso {
        const char* nome;
        std::string conf;
        mode_t modo;
        bool parDeFabrica, legivel;
    };
    const Caso casos[] = {
        {"factory pair by default, readable by all", "[CONFIGURACAO]\nBANCO=x\n", 0644, true, true},
        {"factory pair written out", "[CONFIGURACAO]\nUSUARIOREST=grembalito\nSENHAREST=grembalito\n", 0600,
         true, false},
        {"own pair, owner only", "[CONFIGURACAO]\nUSUARIOREST=garcom\nSENHAREST=s3gr3d0\n", 0600, false,
         false},
        {"own password, group may read", "[CONFIGURACAO]\nSENHAREST=s3gr3d0\n", 0640, false, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TempDir dir;
        LogCapture log;
        WriteFile(dir / "Conf.ini", c.conf);
        // Only 0644 lets others read the file; the 0640 case gives read to the group alone and
        // must not raise the readability warning.
        ASSERT_EQ(chmod((dir / "Conf.ini").c_str(), c.modo), 0);
        AvisosDeSeguranca(dir.Path());
        int par = 0, legivel = 0;
        for (const auto& linha : log.Lines()) {
            // A warning repeated within one run would count 2 and fail the exactly-once check.
            par += linha.find("usuário e a senha de fábrica") != std::string::npos;
            legivel += linha.find("pode ser lido por qualquer usuário") != std::string::npos;
        }
        EXPECT_EQ(par, c.parDeFabrica ? 1 : 0);
        EXPECT_EQ(legivel, c.legivel ? 1 : 0);
    }
    // Empties the warning callbacks of both attempt counters, which live for the whole process, so
    // later tests do not inherit them.
    http::TentativasDaSenha().SetAviso({});
    http::TentativasDeLogin().SetAviso({});
}

}  // namespace
}  // namespace sc
