#!/usr/bin/env bash
# check_man_options.sh HALVDB PAGE: every command and option that halvdb's own help lists,
# at every level ("halvdb practice create --help" ...), is named in the manual page PAGE:
# a command as its full path ("practice create"), an option as written in roff ("\-\-db").
set -euo pipefail
halvdb=$1
page=$2
missing=0

check() {  # check COMMAND-PATH...
  local help
  help=$("$halvdb" "$@" --help)
  local options
  options=$(grep -oE -- '--[a-z0-9][a-z0-9-]*' <<<"$help" | sort -u || true)
  for option in $options; do
    [ "$option" = "--help" ] && continue
    local roff=${option//-/\\-}
    if ! grep -qF -- "$roff" "$page"; then
      echo "$page: ${*:-halvdb} $option is not named (as $roff)"
      missing=1
    fi
  done
  local subs
  subs=$(sed -n '/^Subcommands:/,/^[^ ]/p' <<<"$help" | grep -E '^  [a-z]' | awk '{print $1}' || true)
  for sub in $subs; do
    local path="$* $sub"
    path=${path# }
    if ! grep -qF -- "${path//-/\\-}" "$page"; then
      echo "$page: command \"$path\" is not named"
      missing=1
    fi
    check "$@" "$sub"
  done
}

check
exit $missing
