#pragma once

#include <string>

#include "core/Modules.h"

namespace sc {

// The component module. Kept: the back office's own reader of Conf.ini's [BASE]; no flow of the
// server calls it.
class TDMBase : public AppObject {
public:
    std::string CaminhoImagem;
    std::string Icone;
    std::string TituloAplicacao;
    std::string TipoMenu;
    std::string LoginTouch;
    std::string KZBina;
    std::string Zaplink;

    // Reads [BASE] of Conf.ini beside the executable.
    void AtualizarInformacoes();
};

}  // namespace sc
