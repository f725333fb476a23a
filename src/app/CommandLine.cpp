#include "app/CommandLine.h"

#include <charconv>

namespace sc {
namespace {

CommandLine Only(CommandLine::Action action) {
    CommandLine line;
    line.action = action;
    return line;
}

CommandLine Refuse(std::string why) {
    CommandLine line = Only(CommandLine::Action::Refuse);
    line.refusal = std::move(why);
    return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") return Only(CommandLine::Action::Help);
        if (arg == "--version" || arg == "-v") return Only(CommandLine::Action::Version);
        if (arg == "--data-dir") {
            if (!takeValue() || value.empty()) return Refuse("--data-dir pede uma pasta");
            line.dataDir = value;
        } else if (arg == "--http-port") {
            int port = -1;
            const bool read = takeValue();
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (!read || ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535)
                return Refuse("--http-port pede uma porta de 0 a 65535");
            line.httpPort = port;
        } else if (arg.starts_with("--")) {
            return Refuse("opção desconhecida: " + arg);
        }
    }
    return line;
}

std::string CommandLineHelp() {
    return "Uso: ServidorComandaKZ [opções]\n"
           "\n"
           "Servidor de comandas: aplicativos dos garçons (HTTP, porta 8082), mini terminais (porta 6550)\n"
           "e impressão de tickets.\n"
           "\n"
           "  --data-dir PASTA   pasta do Conf.ini, do cache de relatórios (Rel Temp), dos logotipos e do\n"
           "                     _MTer.log; sem ela: a pasta do executável quando gravável, senão\n"
           "                     " SC_INSTALL_DATADIR "\n"
           "  --http-port PORTA  porta dos aplicativos (8082; 0: qualquer porta livre)\n"
           "  --version          mostra a versão e sai\n"
           "  --help             mostra esta ajuda e sai\n"
           "\n"
           "Sem tela, use QT_QPA_PLATFORM=offscreen; o log vai para a saída de erros.\n";
}

}  // namespace sc
