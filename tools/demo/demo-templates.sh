#!/bin/bash
# Prints the SQL that sets up ticket printing in the demo database: the printers, the sectors' printings
# and the ticket templates of src/printing/templates stored in RELATORIOARQUIVO. Loaded by tools/demo-db.sh.
#
#   printers   1 "Cozinha", 2 "Bar": CUPS queue names; a name that is not installed prints on the
#              default printer (the server says so in its log)
#   sectors    1 Cozinha: template 1 on printer 1, one ticket per item; 2 Bar: template 2 on printer 2,
#              one ticket for the order's new items
#   templates  1 "Pedido Cozinha", 2 "Pedido Bar", 3 "Conferência de Mesa" (closing ticket, Conf.ini
#              RELATORIO=3), 4 "Observação" (notes and cancellations, Conf.ini OBSERVACAO=4)
set -euo pipefail
templates=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../src/printing/templates" && pwd)

# A template file as an SQL text literal (quotes doubled); the blob keeps its UTF-8 bytes.
literal() {
  printf "'%s'" "$(sed "s/'/''/g" "$1")"
}

cat <<'SQL'
INSERT INTO TB_IMPRESSORA (IMP_ID, IMP_NOME, IMP_CAMINHO) VALUES (1, 'Impressora Cozinha', 'Cozinha');
INSERT INTO TB_IMPRESSORA (IMP_ID, IMP_NOME, IMP_CAMINHO) VALUES (2, 'Impressora Bar', 'Bar');
INSERT INTO TB_SETOR_IMPRESSOES (SIMP_SETOR, SIMP_SEQUENCIA, SIMP_ARQUIVO, SIMP_IMPRESSORA,
  SIMP_AGRUPAR_ITENS, SIMP_PREVIEW, SIMP_DIALOG, SIMP_NR_VIAS) VALUES (1, 1, 1, 1, 'N', 'N', 'N', 1);
INSERT INTO TB_SETOR_IMPRESSOES (SIMP_SETOR, SIMP_SEQUENCIA, SIMP_ARQUIVO, SIMP_IMPRESSORA,
  SIMP_AGRUPAR_ITENS, SIMP_PREVIEW, SIMP_DIALOG, SIMP_NR_VIAS) VALUES (2, 1, 2, 2, 'S', 'N', 'N', 1);
INSERT INTO RELATORIOPASTA (CDPASTA, CDPASTAMAE, NOME) VALUES ('1', NULL, 'Restaurante');
SQL

while read -r code file name description; do
  printf "INSERT INTO RELATORIOARQUIVO (CDARQUIVO, CDPASTAMAE, NOME, DESCRICAO, ARQUIVO) VALUES ('%s', '1', '%s', '%s', %s);\n" \
    "$code" "${name//_/ }" "${description//_/ }" "$(literal "$templates/$file.xml")"
done <<'LIST'
1 setor-item Pedido_Cozinha Ticket_de_produção,_um_por_item
2 setor-agrupado Pedido_Bar Ticket_do_setor_com_os_itens_novos_do_pedido
3 fechamento Conferência_de_Mesa Conta_do_pedido_para_conferência
4 observacao Observação Observação_ou_cancelamento_de_um_item
LIST
