#pragma once

#include <filesystem>
#include <string>

#include "core/IniFile.h"
#include "core/Modules.h"
#include "core/Settings.h"

namespace sc {

// Conf.ini beside the executable, section [CONFIGURACAO]: the settings boxes, the terminal window's
// models and port, and the run-time switches. The readers open it as "Conf.ini", the writer as
// "CONF.ini"; both are one file.
inline constexpr const char* kConfIni = "Conf.ini";
inline constexpr const char* kConfIniGravacao = "CONF.ini";
inline constexpr const char* kSecaoConfiguracao = "CONFIGURACAO";
// Records the start-with-the-session choice; written, never read.
inline constexpr const char* kConfigWebServerIni = "CONFIGWEBSERVER.ini";

// What an empty or missing key puts into its box at start-up. The password is the back office's
// factory default: a setting's default, overridden by SENHA in Conf.ini.
inline constexpr const char* kBancoPadrao = "C:\\Tarvelin\\Dados\\DADOS.FDB";
inline constexpr const char* kUsuarioPadrao = "SYSDBA";
inline constexpr const char* kSenhaPadrao = "brindolax";
inline constexpr const char* kEmpresaPadrao = "1";
inline constexpr int kModeloTecladoPadrao = 3;  // mtrPMTG

IniFile AbrirConf(const std::filesystem::path& folder);

// Start-up load (the database module's creation): the settings boxes and the terminal window's
// controls. A ModeloTeclado that is not a whole number throws and leaves the rest unloaded.
void CarregarConfiguracao(const IniFile& conf, SettingsStore& store, TerminalWindow* teclado);

// The run-time switches LIMITECREDITO, UNIDADEPRINCIPAL, ORDEM and CANCELASETOR.
void CarregarChaves(const IniFile& conf, SettingsStore& store);

// "Conectar/Salvar": the boxes, the terminal window's controls and INICIALIZAR into Conf.ini;
// everything else in the file stays. A new file is readable by its owner only (it holds the
// password); an existing one keeps its permissions, which the back office may rely on. Throws when the
// file cannot be written.
void SalvarConfiguracao(const std::filesystem::path& folder, const Settings& boxes,
                        const TerminalWindow* teclado, bool inicializar);

// Start-up, after the load: failed-login lines go to the operator's log, which also says when the
// apps' login is still the factory pair and when Conf.ini (it holds the database password) can be read
// by any user of the machine. Never throws.
void AvisosDeSeguranca(const std::filesystem::path& folder);

// Start with the user's session: the XDG autostart entry of the executable, written (ticked) or
// removed, then INICIALIZAR "S"/"N" in CONFIGWEBSERVER.ini; the outcome in an information box.
void GravarInicializacao(const std::filesystem::path& folder, bool marcado);
std::filesystem::path AutostartEntryPath();

}  // namespace sc
