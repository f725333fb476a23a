/*
 * Reloads the [BASE] section of the Conf.ini found beside the executable into the module's fields.
 * The first four fields keep their current value when a key is absent, and the last three default
 * to "N".
 */
#include "app/TDMBase.h"

#include "core/AppPaths.h"
#include "core/IniFile.h"

namespace sc {

void TDMBase::AtualizarInformacoes() {
    const auto ini = IniFile::Load(IniFile::Locate(ExecutableDir(), "Conf.INI"));
    CaminhoImagem = ini.ReadString("BASE", "IMAGEM", CaminhoImagem);
    Icone = ini.ReadString("BASE", "ICONE", Icone);
    TituloAplicacao = ini.ReadString("BASE", "TITULO", TituloAplicacao);
    TipoMenu = ini.ReadString("BASE", "MENU", TipoMenu);
    LoginTouch = ini.ReadString("BASE", "LOGIN_TOUCH", "N");
    KZBina = ini.ReadString("BASE", "KZBINA", "N");
    Zaplink = ini.ReadString("BASE", "ZAPLINK", "N");
}

}  // namespace sc
