#pragma once

// The loaded properties of TGlobal, one row each: kind, property, column, and the value that the
// query gives in place of a null column (a SQL literal; empty: none). These lists declare the
// properties and drive both queries and the copy of their rows.
// Kinds: TXT text, INT integer, CUR currency, DAT date, DTH date and time.

// TB_USUARIO.
#define SC_CAMPOS_USUARIO(X)                                       \
    X(INT, UsuId, "usu_id", "")                                    \
    X(TXT, UsuNome, "usu_nome", "")                                \
    X(TXT, UsuLogin, "usu_login", "")                              \
    X(TXT, UsuSenha, "usu_senha", "")                              \
    X(TXT, UsuAdministrador, "usu_administrador", "")              \
    X(INT, UsuVendedor, "usu_vendedor", "")                        \
    X(TXT, UsuJuntarPedidos, "usu_juntar_pedidos", "'S'")          \
    X(TXT, UsuPdvSalvarVenda, "usu_pdv_salvar_venda", "'S'")       \
    X(TXT, UsuPdvFinalizarVenda, "usu_pdv_finalizar_venda", "'S'") \
    X(TXT, UsuTipoDescMax, "usu_tipo_desc_max", "'P'")             \
    X(CUR, UsuDescMax, "usu_desc_max", "0")

// TB_EMPRESA with its city and state (the logo is read apart).
#define SC_CAMPOS_EMPRESA(X)                                    \
    X(INT, EmpId, "emp_id", "")                                 \
    X(TXT, EmpRazao_social, "emp_razao_social", "")             \
    X(TXT, EmpFantasia, "emp_fantasia", "")                     \
    X(TXT, EmpCnpj, "emp_cnpj", "")                             \
    X(TXT, EmpIe, "emp_ie", "")                                 \
    X(TXT, EmpEndereco, "emp_endereco", "")                     \
    X(TXT, EmpNumero, "emp_numero", "")                         \
    X(TXT, EmpBairro, "emp_bairro", "")                         \
    X(TXT, EmpCep, "emp_cep", "")                               \
    X(TXT, CidNome, "cid_nome", "")                             \
    X(TXT, EstSigla, "est_sigla", "")                           \
    X(TXT, EmpTelefone, "emp_telefone", "")                     \
    X(TXT, EmpFax, "emp_fax", "")                               \
    X(TXT, EmpEmail, "emp_email", "")                           \
    X(TXT, EmpSerial, "emp_serial", "")                         \
    X(TXT, EmpTipoEmpresa, "emp_tipo_empresa", "")              \
    X(INT, EmpCrt, "emp_crt", "")                               \
    X(TXT, EmpInscMunicipal, "emp_insc_municipal", "")          \
    X(TXT, EmpComplemento, "emp_complemento", "")               \
    X(INT, EmpCidade, "emp_cidade", "")                         \
    X(TXT, EmpCelular, "emp_celular", "")                       \
    X(TXT, EmpContato, "emp_contato", "")                       \
    X(DAT, EmpDt_instituicao, "emp_dt_instituicao", "")         \
    X(TXT, EmpObservacao, "emp_observacao", "")                 \
    X(TXT, EmpCaminhoDocFiscais, "emp_caminho_doc_fiscais", "") \
    X(TXT, EmpVersaoIBPT, "emp_versao_ibpt", "")                \
    X(TXT, EmpRNTRC, "emp_rntrc", "")                           \
    X(TXT, EmpCIOT, "emp_ciot", "")                             \
    X(CUR, EmpVlrSalarioMinimo, "emp_valor_salario", "")        \
    X(TXT, CidCodigoMunicipio, "cid_codigo_municipio", "")

// TB_EMP_CONF_NFE (fiscal documents).
#define SC_CAMPOS_CONF_NFE(X)                                                   \
    X(INT, EmpnGeralFormaEmissao, "empn_geral_forma_emissao", "")               \
    X(DTH, EmpnDtHrCont, "empn_dt_hr_cont", "")                                 \
    X(DTH, EmpnDtHrUltimaVerificacao, "empn_dt_hr_ultima_verificacao", "")      \
    X(TXT, EmpnMotivoCont, "empn_motivo_cont", "")                              \
    X(TXT, EmpnGeralLogo, "empn_geral_logo", "")                                \
    X(TXT, EmpnGeralExpandirLogo, "empn_geral_expandir_logo", "")               \
    X(TXT, EmpnGeralSalvarResposta, "empn_geral_salvar_resposta", "")           \
    X(TXT, EmpnGeralArquivosResposta, "empn_geral_arquivos_resposta", "")       \
    X(TXT, EmpnGeralArquivoReport, "empn_geral_arquivo_report", "")             \
    X(TXT, EmpnGeralArquivosSchema, "empn_geral_arquivos_schema", "")           \
    X(TXT, EmpnCertificadoCaminho, "empn_certificado_caminho", "")              \
    X(TXT, EmpnCertificadoSerial, "empn_certificado_serial", "")                \
    X(TXT, EmpnCertificadoSenha, "empn_certificado_senha", "")                  \
    X(INT, EmpnCertificadoSSLLib, "empn_certificado_ssllib", "-1")              \
    X(INT, EmpnCertificadoCryptLib, "empn_certificado_crypt_lib", "-1")         \
    X(INT, EmpnCertificadoHTTPLib, "empn_certificado_httplib", "-1")            \
    X(INT, EmpnCertificadoXMLSignLib, "empn_certificado_xmlsign_lib", "-1")     \
    X(TXT, EmpnCaminhoXMLRecebido, "empn_caminho_xmlrecebido", "")              \
    X(TXT, EmpnTelaSelecionarXML, "empn_tela_selecionar_xml", "")               \
    X(TXT, EmpnWsUf, "empn_ws_uf", "")                                          \
    X(INT, EmpnWsSSLType, "empn_ws_ssltype", "-1")                              \
    X(INT, EmpnWsAmbiente, "empn_ws_ambiente", "")                              \
    X(INT, EmpnWsAguardarCons, "empn_ws_aguardar_cons", "")                     \
    X(INT, EmpnWsTentativas, "empn_ws_tentativas", "")                          \
    X(INT, EmpnWsIntervalo, "empn_ws_intervalo", "")                            \
    X(INT, EmpnWsTimeOut, "empn_ws_time_out", "")                               \
    X(TXT, EmpnWsProxyHost, "empn_ws_proxy_host", "")                           \
    X(TXT, EmpnWsProxyPorta, "empn_ws_proxy_porta", "")                         \
    X(TXT, EmpnWsProxyUsuario, "empn_ws_proxy_usuario", "")                     \
    X(TXT, EmpnWsProxySenha, "empn_ws_proxy_senha", "")                         \
    X(TXT, EmpnWsAjustarAguardar, "empn_ws_ajustar_aguardar", "")               \
    X(TXT, EmpnEmailHost, "empn_email_host", "''")                              \
    X(TXT, EmpnEmailPorta, "empn_email_porta", "''")                            \
    X(TXT, EmpnEmailUsuario, "empn_email_usuario", "''")                        \
    X(TXT, EmpnEmailSenha, "empn_email_senha", "")                              \
    X(TXT, EmpnEmailAssunto, "empn_email_assunto", "")                          \
    X(TXT, EmpnEmailSSL, "empn_email_ssl", "")                                  \
    X(TXT, EmpnEmailTSL, "empn_email_tsl", "")                                  \
    X(TXT, EmpnEmailConfirma, "empn_email_confirma", "")                        \
    X(TXT, EmpnEmailThread, "empn_email_thread", "")                            \
    X(CUR, EmpnICMSPartilhaUfDest, "empn_icmspartilha_uf_dest", "")             \
    X(TXT, EmpnAlertarNotasPendentes, "empn_alertar_notas_pendentes", "")       \
    X(TXT, EmpnTransmitirNFCeOffline, "empn_transmitir_nfce_offline", "")       \
    X(TXT, EmpnCamposFatObrig, "empn_campos_fat_obrig", "")                     \
    X(TXT, EmpnGrupoCartaoObrig, "empn_grupo_cartao_obrig", "")                 \
    X(TXT, EmpnTransmissaoAssincrona, "empn_transmissao_assincrona", "")        \
    X(TXT, EmpnGerarTagRepasseICMS, "empn_gerar_tag_repasse_icms", "")          \
    X(TXT, EmpnPermitirNfceContribuinte, "empn_permitir_nfce_contribuinte", "") \
    X(TXT, EmpnCancelarNota, "empn_cancelar_nota", "'N'")                       \
    X(INT, EmpnGeralFormaEmissaoMDFe, "empn_geral_forma_emissao_mdfe", "")      \
    X(INT, EmpnModeloMDFe, "empn_modelo_mdfe", "")                              \
    X(INT, EmpnSerieMDFe, "empn_serie_mdfe", "")                                \
    X(INT, EmpnTipoEmitenteMDFe, "empn_tipo_emitente_mdfe", "")                 \
    X(INT, EmpnModalidadeMDFe, "empn_modalidade_mdfe", "")                      \
    X(INT, EmpnFinalidadeMDFe, "empn_finalidade_mdfe", "")                      \
    X(TXT, EmpnGeralSalvarRespostaMDFe, "empn_geral_salvar_resposta_mdfe", "")  \
    X(TXT, EmpnGeralArqSchemaMDFe, "empn_geral_arq_schema_mdfe", "")            \
    X(TXT, EmpnGeralArquivoReportMDFe, "empn_geral_arquivo_report_mdfe", "")    \
    X(TXT, EmpnGeralArquivosRespostaMDFe, "empn_geral_arq_resposta_mdfe", "")   \
    X(INT, EmpnGeralFormaEmissaoCTe, "empn_geral_forma_emissao_cte", "")        \
    X(INT, EmpnModeloCTe, "empn_modelo_cte", "")                                \
    X(INT, EmpnSerieCTe, "empn_serie_cte", "")                                  \
    X(TXT, EmpnGeralSalvarRespostaCTe, "empn_geral_salvar_resposta_cte", "")    \
    X(TXT, EmpnGeralArquivosRespostaCTe, "empn_arq_resposta_cte", "")           \
    X(TXT, EmpnGeralArquivoReportCTe, "empn_arq_report_cte", "")                \
    X(TXT, EmpnGeralArquivoSchemaCTe, "empn_arq_schema_cte", "")                \
    X(TXT, EmpnPreviewNfe, "empn_preview_nfe", "")                              \
    X(TXT, EmpnDialogNfe, "empn_dialog_nfe", "")                                \
    X(TXT, EmpnPreviewNfce, "empn_preview_nfce", "")                            \
    X(TXT, EmpnDialogNfce, "empn_dialog_nfce", "")                              \
    X(TXT, EmpnPreviewCte, "empn_preview_cte", "")                              \
    X(TXT, EmpnDialogCte, "empn_dialog_cte", "")                                \
    X(TXT, EmpnPreviewMdfe, "empn_preview_mdfe", "")                            \
    X(TXT, EmpnDialogMdfe, "empn_dialog_mdfe", "")                              \
    X(TXT, EmpnPreviewNfse, "empn_preview_nfse", "")                            \
    X(TXT, EmpnDialogNfse, "empn_dialog_nfse", "")                              \
    X(INT, EmpnNrViasNfe, "empn_nr_vias_nfe", "0")                              \
    X(INT, EmpnNrViasNfce, "empn_nr_vias_nfce", "0")                            \
    X(INT, EmpnNrViasOffNfce, "empn_nr_vias_off_nfce", "0")                     \
    X(INT, EmpnNrViasCte, "empn_nr_vias_cte", "0")                              \
    X(INT, EmpnNrViasMdfe, "empn_nr_vias_mdfe", "0")                            \
    X(INT, EmpnNrViasNfse, "empn_nr_vias_nfse", "0")                            \
    X(TXT, EmpnVersaoNFe, "empn_versao_nfe", "'3.10'")                          \
    X(TXT, EmpnVersaoCTe, "empn_versao_cte", "'3.00'")                          \
    X(TXT, EmpnVersaoMDFe, "empn_versao_mdfe", "'1.00'")                        \
    X(TXT, EmpnVersaoNFCe, "empn_versao_nfce", "")                              \
    X(TXT, EmpnVersaoQRCode, "empn_versao_qrcode", "")                          \
    X(TXT, EmpnWsFraseNfse, "empn_ws_frase_nfse", "")                           \
    X(TXT, EmpnWsSenhaNfse, "empn_ws_senha_nfse", "")                           \
    X(TXT, EmpnWsUsuarioNfse, "empn_ws_usuario_nfse", "")                       \
    X(TXT, EmpnPrefeituraLogo, "empn_prefeitura_logo", "")                      \
    X(TXT, EmpnPrefeituraNfse, "empn_prefeitura_nfse", "")                      \
    X(TXT, EmpnArqIniNfse, "empn_arq_ini_nfse", "")                             \
    X(TXT, EmpnArqReportFfse, "empn_arq_report_nfse", "")                       \
    X(TXT, EmpnArqSchemaNfse, "empn_arq_schema_nfse", "")                       \
    X(TXT, EmpnSalvarRespostaNfse, "empn_salvar_resposta_nfse", "")             \
    X(TXT, EmpnArquivoRespostaNfse, "empn_arquivo_resposta_nfse", "")           \
    X(INT, EmpnFormaEmissaoNFCe, "empn_forma_emissao_nfce", "")                 \
    X(TXT, EmpnMotivoContNFCe, "empn_motivo_cont_nfce", "")                     \
    X(TXT, EmpnSalvarRespostaNFCe, "empn_salvar_resposta_nfce", "")             \
    X(TXT, EmpnArqRespostaNFCe, "empn_arq_resposta_nfce", "")                   \
    X(TXT, EmpnArqSchemaNFCe, "empn_arq_schema_nfce", "")                       \
    X(TXT, EmpnArqReportNFCe, "empn_arq_report_nfce", "")                       \
    X(TXT, EmpnIdCSC, "empn_id_csc", "")                                        \
    X(TXT, EmpnCsc, "empn_csc", "")                                             \
    X(TXT, EmpnExpandirLogoNFCe, "empn_expandir_logo_nfce", "")                 \
    X(TXT, EmpnFormaImpressao, "empn_forma_impressao", "")                      \
    X(TXT, EmpnResolverNaotransmitidas, "empn_resolver_nao_transmitidas", "")   \
    X(TXT, EmpnResolverMotivoInut, "empn_resolver_motivo_inut", "")             \
    X(TXT, EmpnResolverMotivoCanc, "empn_resolver_motivo_canc", "")             \
    X(INT, EmpnResolverInutDias, "empn_resolver_inut_dias", "")                 \
    X(TXT, EmpnResolverInutilizar, "empn_resolver_inutilizar", "")              \
    X(TXT, EmpnResolverRetransmitir, "empn_resolver_retransmitir", "")          \
    X(TXT, EmpnResolverAttStatus, "empn_resolver_att_status", "")               \
    X(TXT, EmpnResolverNfceOffline, "empn_resolver_nfce_offline", "")

// TB_EMP_CONF_CADASTROS (registration settings).
#define SC_CAMPOS_CONF_CADASTROS(X)                                    \
    X(CUR, EmpcAumentoTablet, "empc_aumento_tablet", "")               \
    X(TXT, EmpcEstoqueDeposito, "empc_estoque_deposito", "")           \
    X(TXT, EmpcEstoqueLoja, "empc_estoque_loja", "")                   \
    X(TXT, EmpcValidarDadosFiscais, "empc_validar_dados_fiscais", "")  \
    X(TXT, EmpcPisCstSai, "empc_pis_cst_sai", "")                      \
    X(TXT, EmpcPisCstEnt, "empc_pis_cst_ent", "")                      \
    X(TXT, EmpcCofinsCstSai, "empc_cofins_cst_sai", "")                \
    X(TXT, EmpcCofinsCstEnt, "empc_cofins_cst_ent", "")                \
    X(TXT, EmpcIpiCst, "empc_ipi_cst", "")                             \
    X(TXT, EmpcIpiCstEnt, "empc_ipi_cst_ent", "")                      \
    X(CUR, EmpcPisAliqSai, "empc_pis_aliq_sai", "0")                   \
    X(CUR, EmpcPisAliqEnt, "empc_pis_aliq_ent", "0")                   \
    X(CUR, EmpcCofinsAliqSai, "empc_cofins_aliq_sai", "0")             \
    X(CUR, EmpcCofinsAliqEnt, "empc_cofins_aliq_ent", "0")             \
    X(CUR, EmpcIpiAliq, "empc_ipi_aliq", "0")                          \
    X(CUR, EmpcIpiAliqEnt, "empc_ipi_aliq_ent", "0")                   \
    X(TXT, EmpcValidarPlanoContas, "empc_validar_plano_contas", "'N'") \
    X(TXT, EmpcValidarGrupoTrib, "empc_validar_grupo_trib", "'N'")     \
    X(TXT, EmpcRecTipoJuros, "empc_rec_tipo_juros", "0")               \
    X(TXT, EmpcRecTipoMulta, "empc_rec_tipo_multa", "0")               \
    X(CUR, EmpcRecJuros, "empc_rec_juros", "0")                        \
    X(CUR, EmpcRecMulta, "empc_rec_multa", "0")                        \
    X(TXT, EmpcZaplinkIp, "empc_zaplink_ip", "")                       \
    X(TXT, EmpcZaplinkPorta, "empc_zaplink_porta", "")                 \
    X(CUR, EmpcMarkupMin, "empc_markup_minimo", "")                    \
    X(CUR, EmpcMarkupMax, "empc_markup_maximo", "")

// TB_EMP_RESP_TECNICO (technical contact).
#define SC_CAMPOS_RESP_TECNICO(X)          \
    X(INT, EmrtIdCSRT, "emrt_id_csrt", "") \
    X(TXT, EmrtCSRT, "emrt_csrt", "")      \
    X(TXT, EmrtCNPJ, "emrt_cnpj", "")      \
    X(TXT, EmrtNome, "emrt_nome", "")      \
    X(TXT, EmrtEmail, "emrt_email", "")    \
    X(TXT, EmrtTelefone, "emrt_telefone", "")

// Folders derived from a response folder: X(response folder, property, ending).
#define SC_PASTAS_DERIVADAS(X)                                      \
    X(EmpnGeralArquivosResposta, EmpnCaminhoLOG, "\\LOG\\")         \
    X(EmpnGeralArquivosResposta, EmpnCaminhoNFe, "\\")              \
    X(EmpnGeralArquivosResposta, EmpnCaminhoCanc, "\\")             \
    X(EmpnGeralArquivosResposta, EmpnCaminhoInu, "\\")              \
    X(EmpnGeralArquivosResposta, EmpnCaminhoDPEC, "\\")             \
    X(EmpnGeralArquivosResposta, EmpnCaminhoCCE, "\\")              \
    X(EmpnGeralArquivosResposta, EmpnCaminhoMDE, "\\")              \
    X(EmpnGeralArquivosResposta, EmpnCaminhoEVENTO, "\\")           \
    X(EmpnGeralArquivosResposta, EmpnCaminhoPDF, "\\PDF\\")         \
    X(EmpnGeralArquivosRespostaMDFe, EmpnCaminhoLOGMDFe, "\\LOG\\") \
    X(EmpnGeralArquivosRespostaMDFe, EmpnCaminhoMDFe, "\\")         \
    X(EmpnGeralArquivosRespostaMDFe, EmpnCaminhoCancMDFe, "\\")     \
    X(EmpnGeralArquivosRespostaMDFe, EmpnCaminhoMDEMDFe, "\\")      \
    X(EmpnGeralArquivosRespostaMDFe, EmpnCaminhoEVENTOMDFe, "\\")   \
    X(EmpnGeralArquivosRespostaMDFe, EmpnCaminhoENCMDFe, "\\")      \
    X(EmpnGeralArquivosRespostaMDFe, EmpnCaminhoPDFMDFe, "\\PDF\\") \
    X(EmpnGeralArquivosRespostaCTe, EmpnCaminhoLOGCTe, "\\LOG\\")   \
    X(EmpnGeralArquivosRespostaCTe, EmpnCaminhoCTe, "\\")           \
    X(EmpnGeralArquivosRespostaCTe, EmpnCaminhoCancCTe, "\\")       \
    X(EmpnGeralArquivosRespostaCTe, EmpnCaminhoInuCTe, "\\")        \
    X(EmpnGeralArquivosRespostaCTe, EmpnCaminhoEVENTOCTe, "\\")     \
    X(EmpnGeralArquivosRespostaCTe, EmpnCaminhoPDFCTe, "\\PDF\\")   \
    X(EmpnArquivoRespostaNfse, EmpnCaminhoLOGNFSe, "\\LOG\\")       \
    X(EmpnArquivoRespostaNfse, EmpnCaminhoPDFNFSe, "\\PDF\\")       \
    X(EmpnArqRespostaNFCe, EmpnCaminhoLOGNFCe, "\\LOG\\")           \
    X(EmpnArqRespostaNFCe, EmpnCaminhoNFCe, "\\")                   \
    X(EmpnArqRespostaNFCe, EmpnCaminhoCancNFCe, "\\")               \
    X(EmpnArqRespostaNFCe, EmpnCaminhoInuNFCe, "\\")                \
    X(EmpnArqRespostaNFCe, EmpnCaminhoDPECNFCe, "\\")               \
    X(EmpnArqRespostaNFCe, EmpnCaminhoCCENFCe, "\\")                \
    X(EmpnArqRespostaNFCe, EmpnCaminhoEVENTONFCe, "\\")             \
    X(EmpnArqRespostaNFCe, EmpnCaminhoPDFNFCe, "\\PDF\\")
