#!/bin/bash
# sc-template check and load against the demo database: a template naming a table or a field the
# database lacks is refused with those names, and load stores nothing; the shipped templates pass.
set -euo pipefail
repo=$1 tool=$2
. "$(dirname "$0")/lib.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$repo/tools/demo-db.sh" "$tmp/demo.fdb" >/dev/null
db=(--database "$tmp/demo.fdb")
shipped=$repo/src/printing/templates/fechamento.xml

"$tool" check "${db[@]}" "$repo"/src/printing/templates/*.xml >/dev/null || fail "a shipped template was refused"
sed 's/from tb_pedido_venda_item /from tb_nao_existe /I' "$shipped" >"$tmp/tabela.xml"
sed 's/itens\.QTD\b/itens.QTD_NAO_EXISTE/' "$shipped" >"$tmp/campo.xml"
for case in "tabela.xml:Table unknown TB_NAO_EXISTE" "campo.xml:field itens.QTD_NAO_EXISTE"; do
  file=${case%%:*} want=${case#*:}
  if "$tool" check "${db[@]}" "$tmp/$file" 2>"$tmp/err"; then fail "check passed $file"; fi
  grep -q "$want" "$tmp/err" || fail "check of $file does not say '$want': $(cat "$tmp/err")"
  if "$tool" load "${db[@]}" 9 "$tmp/$file" 2>/dev/null; then fail "load stored $file"; fi
done
if "$tool" get "${db[@]}" 9 >/dev/null 2>&1; then fail "a refused template was stored"; fi
echo "refused the unknown table and field"
