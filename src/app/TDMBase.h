#pragma once

#include <string>

#include "core/Modules.h"

namespace sc {

// The component module. Its [BASE] reader is kept for the back office's settings; no flow of the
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
