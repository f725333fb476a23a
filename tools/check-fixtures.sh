#!/bin/bash
# Checks the back-office fixtures and the demo database tool: builds fresh databases through the embedded
# Firebird engine from tests/fixtures/schema.sql + sample.sql and through tools/demo-db.sh, runs the kinds of
# statements the server runs against them, and checks the keys, the sample rows, the open-amount procedure
# and that accented text survives the WIN1252 database. Exit status 0 when everything holds.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=tools/lib/firebird.sh
. "$repo/tools/lib/firebird.sh"
fixtures=$repo/tests/fixtures

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

# Runs the checks of the SQL on stdin: each check selects 'ok' or 'FAIL' followed by ': name'.
run_checks() {
  local db=$1 sql out expected got
  sql=$(cat)
  expected=$(grep -o "'ok'" <<<"$sql" | wc -l)
  if ! out=$(fb_query "$db" <<<"$sql" 2>&1); then
    fail "statements against $(basename "$db"):"
    echo "$out"
    return
  fi
  # IIF pads 'ok' to the width of 'FAIL'.
  out=$(sed -n 's/^[[:space:]]*\(ok\|FAIL\)[[:space:]]*: \(.*[^[:space:]]\)[[:space:]]*$/\1: \2/p' <<<"$out")
  echo "$out"
  got=$(grep -c '^ok: ' <<<"$out" || true)
  [ "$got" -eq "$expected" ] || fail "$((expected - got)) of $expected checks on $(basename "$db") did not pass"
}

# A semicolon inside a comment or a literal (outside SET TERM blocks) would break a plain splitter.
lint_sql() {
  local file=$1 found
  found=$(awk '
    /^[[:space:]]*SET TERM \^/ { term = 1; next }
    /^[[:space:]]*SET TERM ;/ { term = 0; next }
    term { next }
    {
      line = $0
      for (i = 1; i <= length(line); i++) {
        c = substr(line, i, 1); c2 = substr(line, i, 2)
        if (block) { if (c2 == "*/") { block = 0; i++ } else if (c == ";") bad = 1; continue }
        if (quoted) { if (c == "\047") quoted = 0; else if (c == ";") bad = 1; continue }
        if (c2 == "/*") { block = 1; i++; continue }
        if (c2 == "--") { if (index(substr(line, i), ";")) bad = 1; break }
        if (c == "\047") quoted = 1
      }
      if (bad) { print FILENAME ":" NR; bad = 0 }
    }' "$file")
  if [ -n "$found" ]; then
    fail "semicolon inside a comment or literal: $found"
  else
    ok "$(basename "$file"): statements split cleanly"
  fi
}

fb_check_engine
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lint_sql "$fixtures/schema.sql"
lint_sql "$fixtures/sample.sql"
lint_sql "$repo/tools/demo/demo-data.sql"
if grep -qi 'CREATE[[:space:]]\+DATABASE\|TB_FILA_SERVIDOR_KZ[[:space:]]*(' "$fixtures/schema.sql"; then
  fail "schema.sql creates the database or the server's own queue table"
fi

# ------------------------------------------------------------------ schema + sample rows
sample=$work/sample.fdb
if ! fb_create_database "$sample" "$fixtures/schema.sql" "$fixtures/sample.sql"; then
  fail "schema.sql + sample.sql do not load"
  exit 1
fi
ok "schema.sql + sample.sql load on a fresh database"

run_checks "$sample" <<'SQL'
SELECT IIF(COUNT(*) = 37, 'ok', 'FAIL') || ': 37 back-office tables' FROM RDB$RELATIONS
 WHERE RDB$SYSTEM_FLAG = 0 AND RDB$VIEW_BLR IS NULL;
SELECT IIF(COUNT(*) = 0, 'ok', 'FAIL') || ': every table has a primary key' FROM RDB$RELATIONS R
 WHERE R.RDB$SYSTEM_FLAG = 0 AND NOT EXISTS (SELECT 1 FROM RDB$RELATION_CONSTRAINTS C
   WHERE C.RDB$RELATION_NAME = R.RDB$RELATION_NAME AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY');
SELECT IIF(COUNT(*) = 0, 'ok', 'FAIL') || ': the server creates its queue table itself' FROM RDB$RELATIONS
 WHERE RDB$RELATION_NAME = 'TB_FILA_SERVIDOR_KZ';
SELECT IIF(TRIM(RDB$CHARACTER_SET_NAME) = 'WIN1252', 'ok', 'FAIL') || ': database character set WIN1252'
  FROM RDB$DATABASE;
SELECT IIF(LIST(F, ',') = 'PEVI_PEDIDO_VENDA,PEVI_SEQUENCIA', 'ok', 'FAIL') || ': items keyed by order and number'
  FROM (SELECT TRIM(S.RDB$FIELD_NAME) F FROM RDB$RELATION_CONSTRAINTS C
          JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME
         WHERE C.RDB$RELATION_NAME = 'TB_PEDIDO_VENDA_ITEM' AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'
         ORDER BY S.RDB$FIELD_POSITION);
SELECT IIF(PRD_DESCRICAO = 'Suco de Açaí' AND CHAR_LENGTH(PRD_DESCRICAO) = 12 AND OCTET_LENGTH(PRD_DESCRICAO) = 12,
       'ok', 'FAIL') || ': accented text stored one byte per letter' FROM TB_PRODUTO WHERE PRD_ID = 2;
SELECT IIF(UPPER(PRD_DESCRICAO) = 'FEIJÃO TROPEIRO', 'ok', 'FAIL') || ': the database upper-cases accented letters'
  FROM TB_PRODUTO WHERE PRD_ID = 4;
SELECT IIF(VDR_SENHA = '1234' AND VDR_SENHA <> ' 1234' AND 'ANA' <> VDR_LOGIN, 'ok', 'FAIL')
       || ': texts compare exactly' FROM TB_VENDEDOR WHERE VDR_LOGIN = 'ana';
SELECT IIF(COUNT(*) = 5, 'ok', 'FAIL') || ': five active dining tables' FROM TB_MESA WHERE MSA_STATUS <> 'I';
SELECT IIF(SEQ_SEQUENCIAL = 0, 'ok', 'FAIL') || ': order counter at 0' FROM TB_SEQUENCIAL WHERE SEQ_TABELA = 'TB_PEDIDO_VENDA';
SELECT IIF(PES_STATUS = 'I', 'ok', 'FAIL') || ': person 21 is blocked' FROM TB_PESSOA WHERE PES_ID = 21;

SELECT IIF(VALOR_ABERTO = 80, 'ok', 'FAIL') || ': open amount before the payment'
  FROM SP_RECEBIMENTO_ABERTO(1, 2, DATE '2024-02-15');
SELECT IIF(VALOR_ABERTO = 50, 'ok', 'FAIL') || ': open amount after the payment'
  FROM SP_RECEBIMENTO_ABERTO(1, 2, DATE '2024-03-01');
SELECT IIF(VALOR_ABERTO = 0, 'ok', 'FAIL') || ': nothing open before the issue date'
  FROM SP_RECEBIMENTO_ABERTO(1, 1, DATE '2023-12-31');
SELECT IIF(VALOR_ABERTO = 0, 'ok', 'FAIL') || ': nothing open for an unknown receivable'
  FROM SP_RECEBIMENTO_ABERTO(1, 99, CURRENT_DATE);

/* An order of table 11 for customer 20, opened and filled the way the server does it. */
UPDATE TB_SEQUENCIAL SET SEQ_SEQUENCIAL = SEQ_SEQUENCIAL + 1 WHERE SEQ_TABELA = 'TB_PEDIDO_VENDA';
INSERT INTO TB_PEDIDO_VENDA (PEV_EMPRESA, PEV_ID, PEV_DT_EMISSAO, PEV_DT_ENTREGA, PEV_DELIVERY, PEV_STATUS_DELIVERY,
  PEV_STATUS, PEV_ABERTO, PEV_DT_LANCAMENTO)
  VALUES (1, 1, LOCALTIMESTAMP, LOCALTIMESTAMP, 'N', 'A', 'A', 'N', LOCALTIMESTAMP);
UPDATE TB_PEDIDO_VENDA SET PEV_MESA = 1, PEV_DT_HR_ATEDIMENTO = LOCALTIMESTAMP, PEV_USUARIO = '1',
  PEV_VALOR_TOTAL = 25, PEV_SUB_TOTAL = 25, PEV_VALOR_TOTAL_RECEBER = 25, PEV_TOTAL_NOTA = 0,
  PEV_VALOR_TOTAL_PARCELADO = 0, PEV_VALOR_TOTAL_RECEBIDO = 0, PEV_VALOR_DESCONTO = 0, PEV_VALOR_ACRESCIMO = 0,
  PEV_VALOR_COMISSAO = 0, PEV_TIPO_TELA = 'A', PEV_VALOR_COMPL_ADD = 0, PEV_VALOR_COMPL_RET = 0, PEV_TROCO_APP = 0,
  PEV_NATUREZA_OPERACAO = 1, PEV_CLIENTE = 20, PEV_GERA_FINANCEIRO = 'S', PEV_QTDE_ITENS = 2, PEV_VENDEDOR = 10
  WHERE PEV_ID = 1;
INSERT INTO TB_PEDIDO_VENDA_ITEM (PEVI_EMPRESA, PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, PEVI_PRODUTO, PEVI_QUANTIDADE,
  PEVI_QUANTIDADE_NF, PEVI_SELECIONADO, PEVI_STATUS_PREPARO, PEVI_IMPRESSO, PEVI_VALOR_UNITARIO, PEVI_DESCRICAO,
  PEVI_APLICA_DESCONTO, PEVI_UN_VENDA, PEVI_FATOR_CONVERSAO, PEVI_QTDE_CONVERSAO, PEVI_QTDE_ESTOQUE, PEVI_VOLUME_ITEM,
  PEVI_PESO_LIQUIDO, PEVI_PESO_BRUTO, PEVI_VALOR_DESCONTO, PEVI_VALOR_ACRESCIMO, PEVI_DESCONTO, PEVI_ACRESCIMO,
  PEVI_SUB_TOTAL, PEVI_VALOR_TOTAL, PEVI_VALOR_COMPL_ADD, PEVI_VALOR_COMPL_RET, PEVI_VENDEDOR, PEVI_OBSERVACAO,
  PEVI_DT_LANCAMENTO, PEVI_STATUS_VALOR, PEVI_MODO_PREPARO)
  VALUES (1, 1, (SELECT COALESCE(MAX(PEVI_SEQUENCIA), 0) + 1 FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 1),
  1, 2, 2, 'S', 'A', 'N', 12.5, 'X-Burguer', 'S', 'UN', 'M', 1, 2, 2, 0.5, 0.6, 0, 0, 0, 0,
  25, 31, 6, 0, 10, 'Sem pressa, é aniversário', LOCALTIMESTAMP, 'N', 2);
INSERT INTO TB_PEDIDO_VENDA_ITEM_COMP (PEVC_EMPRESA, PEVC_PEDIDO_VENDA, PEVC_ITEM, PEVC_COMPLEMENTO, PEVC_TIPO, PEVC_VALOR)
  SELECT 1, 1, 1, C.COM_ID, C.COM_TIPO, COALESCE(C.COM_VALOR, 0) FROM TB_PROD_COMPLEMENTO PC
    JOIN TB_COMPLEMENTO C ON C.COM_ID = PC.PCO_COMPLEMENTO
   WHERE PC.PCO_PRODUTO = 1 AND C.COM_STATUS = 'A' AND C.COM_ID IN (1, 3, 4);
UPDATE TB_PEDIDO_VENDA SET PEV_VALOR_TX_SERV = 10, PEV_TIPO_VALOR_SERV = 'P', PEV_TOTAL_TX_SERV = 25e0 * 10 / 100
  WHERE PEV_ID = 1;
update TB_PEDIDO_VENDA_ITEM set
  pevi_valor_tx_servico = round(((pevi_sub_total - coalesce(pevi_valor_desconto, 0) - coalesce(pevi_desc_rateado, 0) - coalesce(pevi_valor_compl_ret, 0)
  + coalesce(pevi_valor_compl_add, 0) + coalesce(pevi_valor_acrescimo, 0) + coalesce(pevi_acresc_rateado, 0)) * cast(10 as numeric(15, 4)) / 100 ), 2)  ,
  pevi_valor_total =    ((pevi_sub_total - coalesce(pevi_valor_desconto, 0) - coalesce(pevi_desc_rateado, 0) - coalesce(pevi_valor_compl_ret, 0)
  + coalesce(pevi_valor_compl_add, 0) + coalesce(pevi_valor_acrescimo, 0) + coalesce(pevi_acresc_rateado, 0)) +
  round(((pevi_sub_total - coalesce(pevi_valor_desconto, 0) - coalesce(pevi_desc_rateado, 0) - coalesce(pevi_valor_compl_ret, 0)
  + coalesce(pevi_valor_compl_add, 0) + coalesce(pevi_valor_acrescimo, 0) + coalesce(pevi_acresc_rateado, 0)) *  cast(10 as numeric(15, 4)) / 100 ), 2))
  where (PEVI_EMPRESA = 1) and
  (PEVI_PEDIDO_VENDA = 1);
UPDATE TB_PEDIDO_VENDA SET PEV_AGUARDANDO = 'N',
  PEV_VALOR_TOTAL = (SELECT SUM(COALESCE(PEVI_VALOR_TOTAL, 0)) FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 1),
  PEV_SUB_TOTAL = (SELECT SUM(COALESCE(PEVI_SUB_TOTAL, 0)) FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 1),
  PEV_PESO_BRUTO = (SELECT SUM(PEVI_PESO_BRUTO) FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 1),
  PEV_PESO_LIQUIDO = (SELECT SUM(PEVI_PESO_LIQUIDO) FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 1),
  PEV_DT_HR_ATEDIMENTO = CURRENT_TIMESTAMP
  WHERE PEV_ID = 1;

SELECT IIF(PEVI_VALOR_TX_SERVICO = 3.10 AND PEVI_VALOR_TOTAL = 34.10, 'ok', 'FAIL') || ': service-charge spread on an item'
  FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 1 AND PEVI_SEQUENCIA = 1;
SELECT IIF(PEV_VALOR_TOTAL = 34.10 AND PEV_TOTAL_TX_SERV = 2.50, 'ok', 'FAIL') || ': order totals'
  FROM TB_PEDIDO_VENDA WHERE PEV_ID = 1;
SELECT IIF(COUNT(*) = 2 AND MIN(PEVC_ID) > 0, 'ok', 'FAIL') || ': complement rows get their ids from the generator'
  FROM TB_PEDIDO_VENDA_ITEM_COMP WHERE PEVC_PEDIDO_VENDA = 1;

/* The credit check over the customer's open receivables. */
select
 coalesce(sum((select coalesce(valor_aberto, 0) from sp_recebimento_aberto(tb_recebimento.rec_empresa, tb_recebimento.rec_id, current_date))), 0) as CLI_LIMITE_CREDITO,
 (select PEV_VALOR_TOTAL from TB_PEDIDO_VENDA where PEV_ID = 1 and PEV_EMPRESA = 1) as PEV_VALOR_TOTAL from tb_recebimento
 where ((tb_recebimento.rec_status = 'AB') or (tb_recebimento.rec_status = 'PB'))
 and (tb_recebimento.rec_pessoa = (select PEV_CLIENTE from TB_PEDIDO_VENDA where PEV_ID = 1 and PEV_EMPRESA = 1))
 and (tb_recebimento.rec_tipo = 'CR');
SELECT IIF(V = 90, 'ok', 'FAIL') || ': open receivables of customer 20' FROM (
  SELECT SUM((SELECT VALOR_ABERTO FROM SP_RECEBIMENTO_ABERTO(R.REC_EMPRESA, R.REC_ID, CURRENT_DATE))) V
    FROM TB_RECEBIMENTO R WHERE R.REC_PESSOA = 20 AND R.REC_STATUS IN ('AB', 'PB') AND R.REC_TIPO = 'CR');

/* Complements and preparation modes of a product, as the apps list them. */
SELECT IIF(COUNT(*) = 7 AND SUM(IIF(COM_TIPO = 'M', 1, 0)) = 3, 'ok', 'FAIL') || ': options of product 1' FROM (
 select c.com_id, c.com_descricao, coalesce(c.com_valor, 0) as com_valor , c.com_tipo from tb_prod_complemento pc
 inner join tb_complemento  c on c.com_empresa = pc.pco_empresa and c.com_id = pc.pco_complemento
 where pc.pco_produto = 1
 union all
 select m.mdp_id, m.mdp_descricao, 0, 'M' from tb_prod_modo_preparo mp inner join tb_modo_preparado m on m.mdp_empresa = mp.prmp_empresa and m.mdp_id = mp.prmp_modo_preparo
 where mp.prmp_produto = 1
 order by 4, 2 );

/* The product list with its extra sale units. */
SELECT IIF(COUNT(*) = 6 AND SUM(IIF(UNIDADE = 'CX' AND PRD_PRECO_VENDA = 60, 1, 0)) = 1, 'ok', 'FAIL')
       || ': product list with extra units' FROM (
SELECT * FROM  (SELECT P.PRD_EXPORTAR, p.prd_empresa, p.prd_id, p.prd_status, p.prd_descricao, p.prd_grupo, p.prd_un_venda UNIDADE, coalesce(p.prd_preco_venda,0) as prd_preco_venda, p.prd_imagem
FROM  TB_PRODUTO P WHERE PRD_EXPORTAR = 'S' AND PRD_STATUS <> 'I' AND PRD_ID > 0
 union all SELECT P.PRD_EXPORTAR, p.prd_empresa, p.prd_id, p.prd_status, p.prd_descricao, p.prd_grupo, un.prdu_unidade UNIDADE, iif(un.prdu_fator_conversao = 'M', iif(coalesce(un.prdu_preco_venda,0) > 0 , un.prdu_preco_venda,
 p.prd_preco_venda * un.prdu_quantidade),iif(coalesce(un.prdu_preco_venda,0) > 0 , un.prdu_preco_venda, p.prd_preco_venda / un.prdu_quantidade))prd_preco_venda, p.prd_imagem FROM  TB_PRODUTO P inner join
 tb_produto_unidade un on p.prd_empresa = un.prdu_empresa and p.prd_id = un.prdu_produto where un.prdu_utilizar_venda = 'S'
 AND  PRD_EXPORTAR = 'S' AND PRD_STATUS <> 'I' AND PRD_ID > 0
)
 ORDER BY PRD_DESCRICAO
ROWS 1 TO 20);

/* A whole-order transfer onto comanda 100, renumbering the moved items after the target's own. */
INSERT INTO TB_PEDIDO_VENDA (PEV_EMPRESA, PEV_ID, PEV_COMANDA, PEV_STATUS, PEV_DELIVERY, PEV_DT_LANCAMENTO,
  PEV_TOTAL_TX_SERV, PEV_VALOR_TOTAL_PARCELADO, PEV_VALOR_TOTAL_RECEBIDO)
  VALUES (1, 2, '100', 'A', 'N', LOCALTIMESTAMP, 0, 0, 0);
INSERT INTO TB_PEDIDO_VENDA_ITEM (PEVI_EMPRESA, PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, PEVI_PRODUTO, PEVI_QUANTIDADE,
  PEVI_SUB_TOTAL, PEVI_VALOR_TOTAL, PEVI_STATUS_PREPARO, PEVI_DT_LANCAMENTO)
  VALUES (1, 2, 1, 3, 1, 5, 5, 'A', LOCALTIMESTAMP);
UPDATE TB_PEDIDO_VENDA SET PEV_TOTAL_TX_SERV = PEV_TOTAL_TX_SERV + 2.5 , PEV_VALOR_TOTAL_PARCELADO = PEV_VALOR_TOTAL_PARCELADO + 0,
  PEV_VALOR_TOTAL_RECEBIDO = PEV_VALOR_TOTAL_RECEBIDO + 0, PEV_OBSERVACAO = 'MESA TRANSFERIDA '
WHERE PEV_ID = 2;
UPDATE TB_PEDIDO_VENDA_ITEM SET PEVI_OBSERVACAO = 'Transferido da Mesa: 11' , PEVI_PEDIDO_VENDA = 2, PEVI_SEQUENCIA = PEVI_SEQUENCIA + 1
WHERE PEVI_PEDIDO_VENDA = 1;
UPDATE TB_PEDIDO_VENDA_ITEM_COMP SET PEVC_PEDIDO_VENDA = 2 , PEVC_ITEM = PEVC_ITEM + 1
 WHERE PEVC_PEDIDO_VENDA = 1;
UPDATE TB_PEDIDO_VENDA SET PEV_STATUS = 'C' , PEV_OBSERVACAO = 'MESA TRANSFERIDA '
WHERE PEV_ID = 1;
UPDATE TB_PEDIDO_VENDA_FIN SET PEVF_PEDIDO_VENDA = 2
 WHERE PEVF_PEDIDO_VENDA = 1;

SELECT IIF(LIST(PEVI_SEQUENCIA, ',') = '1,2', 'ok', 'FAIL') || ': moved items follow the target''s own'
  FROM (SELECT PEVI_SEQUENCIA FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 2 ORDER BY PEVI_SEQUENCIA);
SELECT IIF(COUNT(*) = 2, 'ok', 'FAIL') || ': complements moved with their item'
  FROM TB_PEDIDO_VENDA_ITEM_COMP WHERE PEVC_PEDIDO_VENDA = 2 AND PEVC_ITEM = 2;

/* Kitchen panel and production text. */
SELECT IIF(COUNT(*) = 1, 'ok', 'FAIL') || ': general kitchen panel' FROM (
select * from tb_pedido_venda_item inner join tb_pedido_venda on PEV_ID = PEVI_PEDIDO_VENDA left join tb_mesa on msa_id = pev_mesa inner join tb_produto on prd_id = pevi_produto
  where (PEVI_STATUS_PREPARO = 'A' or PEVI_STATUS_PREPARO = 'P' or PEVI_STATUS_PREPARO is null) and PRD_STATUS_RESTAURANTE = 'S' and PEV_STATUS = 'A' order by PEVI_STATUS_PREPARO, PEVI_DT_LANCAMENTO);
SELECT IIF(COUNT(*) = 2 AND MAX(MDP_DESCRICAO) = 'Ao ponto', 'ok', 'FAIL') || ': production text rows' FROM (
select  case when comp.com_tipo = 'A' then 'ACRESCENTAR' 
 when comp.com_tipo = 'R' then 'RETIRAR'
 end COM_TIPO ,  comp.com_descricao, p.PRD_DESCRICAO, mp.mdp_descricao, pi.PEVI_OBSERVACAO from tb_pedido_venda_item pi
 left join tb_pedido_venda_item_comp i on pi.pevi_empresa = i.pevc_empresa and pi.pevi_pedido_venda  = i.pevc_pedido_venda and i.pevc_item = pi.pevi_sequencia
 left join tb_complemento comp on i.pevc_complemento = comp.com_id and comp.com_empresa = i.pevc_empresa
 left join tb_produto p on p.prd_empresa = pi.pevi_empresa and p.prd_id = pi.pevi_produto
 left join tb_modo_preparado mp on mp.mdp_id = pi.pevi_modo_preparo
 where pi.pevi_sequencia = 2 and pi.pevi_pedido_venda = 2
 order by 1 );

/* The company parameters with their settings, city, state and country. */
SELECT IIF(EMP_FANTASIA = 'Sabor da Praça' AND CID_NOME = 'São Paulo' AND EST_SIGLA = 'SP' AND PAI_SIGLA = 'BR'
       AND EMPN_VERSAO_NFE = '4.00' AND EMPC_ESTOQUE_LOJA = 'S' AND EMRT_CNPJ = '98765432000198', 'ok', 'FAIL')
       || ': company 1 with its settings'
  FROM TB_EMPRESA
  LEFT OUTER JOIN TB_EMP_CONF_NFE ON EMP_ID = EMPN_EMPRESA
  LEFT OUTER JOIN TB_CIDADE ON EMP_CIDADE = CID_ID
  LEFT OUTER JOIN TB_ESTADO ON CID_ESTADO = EST_ID
  LEFT OUTER JOIN TB_PAIS ON EST_PAIS = PAI_ID
  LEFT OUTER JOIN TB_EMP_CONF_CADASTROS ON EMP_ID = EMPC_EMPRESA
  LEFT OUTER JOIN TB_EMP_RESP_TECNICO ON EMP_ID = EMRT_EMPRESA
 WHERE EMP_ID = 1;
SQL

# The accented text as a UTF8 client reads it back.
name=$(fb_query "$sample" <<<"SELECT PES_RSOCIAL_NOME FROM TB_PESSOA WHERE PES_ID = 21;" | sed -n 's/^\(Maria.*[^[:space:]]\)[[:space:]]*$/\1/p')
if [ "$name" = "Maria Conceição" ]; then ok "accented text reads back unchanged"; else fail "accented text read back as '$name'"; fi

# ------------------------------------------------------------------ demo database tool
bin=$work/bin
demo=$work/run/demo.fdb
if ! "$repo/tools/demo-db.sh" --conf "$bin" "$demo" >/dev/null; then
  fail "tools/demo-db.sh does not build the demo database"
  exit 1
fi
ok "tools/demo-db.sh builds the demo database"

expected_conf=$(printf '%s\r\n' "[CONFIGURACAO]" "HOST=" "PORTA=" "BANCO=$demo" "USUARIO=SYSDBA" "SENHA=masterkey" "EMPRESA=1" "RELATORIO=3" "OBSERVACAO=4")
if [ "$(cat "$bin/Conf.ini")" = "$expected_conf" ]; then ok "Conf.ini points at the demo database"; else fail "Conf.ini: $(cat -A "$bin/Conf.ini")"; fi

printf '%s\r\n' "[CONFIGURACAO]" "BANCO=/elsewhere.fdb" >"$bin/Conf.ini"
echo "kept" >"$work/marker"
"$repo/tools/demo-db.sh" --conf "$bin/Conf.ini" "$demo" >/dev/null
if grep -q elsewhere "$bin/Conf.ini" && [ "$(find "$demo" -newer "$work/marker")" = "" ]; then
  ok "a second run keeps the database and the settings"
else
  fail "a second run replaced the demo database or the settings"
fi
"$repo/tools/demo-db.sh" --force "$demo" >/dev/null
if [ -n "$(find "$demo" -newer "$work/marker")" ]; then ok "--force rebuilds the demo database"; else fail "--force kept the old file"; fi

run_checks "$demo" <<'SQL'
SELECT IIF(COUNT(*) = 32, 'ok', 'FAIL') || ': 32 demo products' FROM TB_PRODUTO WHERE PRD_EXPORTAR = 'S' AND PRD_STATUS = 'A';
SELECT IIF(COUNT(*) = 0, 'ok', 'FAIL') || ': every product in a shown group and a sector' FROM TB_PRODUTO P
 WHERE NOT EXISTS (SELECT 1 FROM TB_PROD_GRUPO G WHERE G.PGRU_ID = P.PRD_GRUPO AND G.PGRU_EXIBIR_TOUCH = 'S')
    OR NOT EXISTS (SELECT 1 FROM TB_SETOR S WHERE S.SET_ID = P.PRD_SETOR);
SELECT IIF(COUNT(*) = 10, 'ok', 'FAIL') || ': ten dining tables' FROM TB_MESA WHERE MSA_STATUS = 'A';
SELECT IIF(COUNT(*) = 4, 'ok', 'FAIL') || ': four sellers with logins' FROM TB_VENDEDOR WHERE VDR_LOGIN > '';
SELECT IIF(COUNT(DISTINCT PCO_PRODUTO) >= 10, 'ok', 'FAIL') || ': products with complements' FROM TB_PROD_COMPLEMENTO;
SELECT IIF(COUNT(DISTINCT PRMP_PRODUTO) >= 10, 'ok', 'FAIL') || ': products with preparation modes' FROM TB_PROD_MODO_PREPARO;
SELECT IIF(COUNT(*) = 1, 'ok', 'FAIL') || ': company, order defaults and table settings' FROM TB_EMPRESA
  JOIN TB_PEDIDO_VENDA_CONFIG ON PVC_EMPRESA = EMP_ID JOIN TB_MESA_CONF ON MSC_EMPRESA = EMP_ID
  JOIN TB_NATUREZA_OPERACAO ON NOP_ID = PVC_NAT_OP_PDV JOIN TB_PESSOA ON PES_ID = PVC_CONSUMIDOR_FINAL;
SELECT IIF(PRD_DESCRICAO = 'Açaí na Tigela (500 ml)' AND OCTET_LENGTH(PRD_DESCRICAO) = 23, 'ok', 'FAIL')
       || ': accented demo text' FROM TB_PRODUTO WHERE PRD_ID = 20;
SELECT IIF(COUNT(*) = 4, 'ok', 'FAIL') || ': four ticket templates with their files' FROM RELATORIOARQUIVO
 WHERE OCTET_LENGTH(ARQUIVO) > 1000 AND CAST(SUBSTRING(ARQUIVO FROM 1 FOR 5) AS VARCHAR(5)) = '<?xml';
SELECT IIF(COUNT(*) = 2, 'ok', 'FAIL') || ': both sectors print on a printer' FROM TB_SETOR_IMPRESSOES
  JOIN TB_IMPRESSORA ON IMP_ID = SIMP_IMPRESSORA JOIN RELATORIOARQUIVO ON CDARQUIVO = SIMP_ARQUIVO;
SQL

echo
if [ "$failures" -eq 0 ]; then
  echo "fixtures: all checks passed"
else
  echo "fixtures: $failures failure(s)"
  exit 1
fi
