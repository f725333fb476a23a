#include "app/ConfigFiles.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "core/AppPaths.h"
#include "core/Log.h"
#include "core/Messages.h"
#include "http/RestServer.h"
#include "http/Tentativas.h"
#include "util/AsciiText.h"
#include "util/Convert.h"

namespace sc {
namespace {

constexpr const char* kSecao = kSecaoConfiguracao;

// Desktop-entry string escaping, and the quoting of one Exec argument.
std::string EscapeString(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n' || c == '\r')
            out += ' ';
        else
            out += c;
    }
    return out;
}

std::string QuoteExecArgument(const std::string& arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return EscapeString(quoted);
}

void GravarConfigWebServer(const std::filesystem::path& folder, const char* valor) {
    const auto path = IniFile::Locate(folder, kConfigWebServerIni);
    auto ini = IniFile::Load(path);
    ini.WriteString(kSecao, "INICIALIZAR", valor);
    ini.Save(path, 0644);
}

// The permissions a save gives Conf.ini: the file's own when it exists (other programs of the back
// office may read it under them), owner-only for a new one.
mode_t ModoDoConf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    return 0600;
}

}  // namespace

IniFile AbrirConf(const std::filesystem::path& folder) {
    return IniFile::Load(IniFile::Locate(folder, kConfIni));
}

void CarregarConfiguracao(const IniFile& conf, SettingsStore& store, TerminalWindow* teclado) {
    auto read = [&](const char* key) { return conf.ReadString(kSecao, key); };

    store.Update([&](Settings& s) {
        s.edt_banco = read("BANCO");
        s.edt_host = read("HOST");
        s.edt_porta = read("PORTA");
        s.edt_usuario = read("USUARIO");
        s.edt_senha = read("SENHA");
        s.edt_empresa = read("EMPRESA");
        s.edt_relatorio = read("RELATORIO");
        s.edt_impressora = read("IMPRESSORA");
        s.edt_obs = read("OBSERVACAO");
    });

    const std::string modeloTeclado = read("ModeloTeclado");
    const int modelo = modeloTeclado.empty() ? kModeloTecladoPadrao : StrToInt(modeloTeclado);
    const std::string modeloBalanca = read("ModeloBalanca");
    const std::string serialBalanca = read("SerialBalanca");
    if (teclado) {
        teclado->SetModeloIndex(modelo);
        int balanca = 0;
        if (!modeloBalanca.empty()) {
            balanca = -1;
            const auto entries = teclado->BalancaEntries();
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (EqualsNoCase(entries[i], modeloBalanca)) {
                    balanca = static_cast<int>(i);
                    break;
                }
        }
        teclado->SetBalancaIndex(balanca);
        teclado->SetSerialText(serialBalanca.empty() ? "1" : serialBalanca);
    }

    // The waiter apps' login: a setting in place of a built-in pair, with the apps' usual pair as the
    // default. Only read here; the operator edits the keys by hand, "Conectar/Salvar" keeps them.
    const std::string restUsuario = read("USUARIOREST");
    const std::string restSenha = read("SENHAREST");
    http::RESTServer().SetCredentials(restUsuario.empty() ? http::RestServer::kDefaultUser : restUsuario,
                                      restSenha.empty() ? http::RestServer::kDefaultPassword : restSenha);

    store.Update([](Settings& s) {
        if (s.edt_banco.empty()) s.edt_banco = kBancoPadrao;
        if (s.edt_usuario.empty()) s.edt_usuario = kUsuarioPadrao;
        if (s.edt_senha.empty()) s.edt_senha = kSenhaPadrao;
        if (s.edt_empresa.empty()) s.edt_empresa = kEmpresaPadrao;
    });
}

void CarregarChaves(const IniFile& conf, SettingsStore& store) {
    auto flag = [&](const char* key, const char* on, const char* off) {
        return conf.ReadString(kSecao, key) == on ? std::string(on) : std::string(off);
    };
    const auto limite = flag("LIMITECREDITO", "S", "N");
    const auto unidade = flag("UNIDADEPRINCIPAL", "S", "N");
    const auto ordem = flag("ORDEM", "A", "Z");
    const auto cancela = flag("CANCELASETOR", "S", "N");
    store.Update([&](Settings& s) {
        s.LIMITECREDITO = limite;
        s.UNIDADEPRINCIPAL = unidade;
        s.ORDEM = ordem;
        s.CANCELASETOR = cancela;
    });
}

void SalvarConfiguracao(const std::filesystem::path& folder, const Settings& boxes,
                        const TerminalWindow* teclado, bool inicializar) {
    const auto path = IniFile::Locate(folder, kConfIniGravacao);
    auto ini = IniFile::Load(path);
    auto write = [&](const char* key, const std::string& value) { ini.WriteString(kSecao, key, value); };
    write("HOST", boxes.edt_host);
    write("PORTA", boxes.edt_porta);
    write("BANCO", boxes.edt_banco);
    write("USUARIO", boxes.edt_usuario);
    write("SENHA", boxes.edt_senha);
    write("PORTA", boxes.edt_porta);
    write("EMPRESA", boxes.edt_empresa);
    write("RELATORIO", boxes.edt_relatorio);
    write("OBSERVACAO", boxes.edt_obs);
    write("IMPRESSORA", boxes.edt_impressora);
    // Without the terminal window its three keys stay in the file as they are.
    if (teclado) {
        write("ModeloTeclado", std::to_string(teclado->ModeloIndex()));
        const auto entries = teclado->BalancaEntries();
        const int balanca = teclado->BalancaIndex();
        write("ModeloBalanca",
              balanca >= 0 && balanca < static_cast<int>(entries.size()) ? entries[balanca] : std::string());
        write("SerialBalanca", teclado->SerialText());
    }
    write("INICIALIZAR", inicializar ? "S" : "N");
    ini.Save(path, ModoDoConf(path));
}

void AvisosDeSeguranca(const std::filesystem::path& folder) {
    http::TentativasDaSenha().SetAviso(LogMemo);
    http::TentativasDeLogin().SetAviso(LogMemo);
    try {
        const auto path = IniFile::Locate(folder, kConfIni);
        const IniFile conf = IniFile::Load(path);
        const std::string usuario = conf.ReadString(kSecao, "USUARIOREST");
        const std::string senha = conf.ReadString(kSecao, "SENHAREST");
        if ((usuario.empty() || usuario == http::RestServer::kDefaultUser) &&
            (senha.empty() || senha == http::RestServer::kDefaultPassword))
            LogMemo(
                "Aviso: os aplicativos entram com o usuário e a senha de fábrica; defina USUARIOREST e "
                "SENHAREST no Conf.ini e nos aplicativos.");
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IROTH))
            LogMemo("Aviso: " + path.string() +
                    " (com a senha do banco de dados) pode ser lido por qualquer usuário desta máquina; "
                    "restrinja com chmod o-rwx.");
    } catch (const std::exception& e) {
        LogMemo(e.what());
    }
}

std::filesystem::path AutostartEntryPath() {
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = std::filesystem::path(home ? home : "") / ".config";
    }
    return config / "autostart" / "ServidorComandaKZ.desktop";
}

void GravarInicializacao(const std::filesystem::path& folder, bool marcado) {
    const auto entry = AutostartEntryPath();
    if (marcado) {
        try {
            const auto exe = ExecutablePath();
            std::filesystem::create_directories(entry.parent_path());
            const std::string text = "[Desktop Entry]\nType=Application\nName=Servidor Comanda\nExec=" +
                                     QuoteExecArgument(exe.string()) +
                                     "\nPath=" + EscapeString(exe.parent_path().string()) +
                                     "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
            IniFile::Parse(text).Save(entry, 0644);
            GravarConfigWebServer(folder, "S");
        } catch (const std::exception&) {
            ShowMessage("Erro ao gravar registro!");
            return;
        }
        ShowMessage("Registro gravado com sucesso!");
    } else {
        try {
            std::error_code ec;
            std::filesystem::remove(entry, ec);
            if (ec) throw std::filesystem::filesystem_error("remove", entry, ec);
            GravarConfigWebServer(folder, "N");
        } catch (const std::exception&) {
            ShowMessage("Erro ao apagar registro!");
            return;
        }
        ShowMessage("Registro apagado com sucesso!");
    }
}

}  // namespace sc
