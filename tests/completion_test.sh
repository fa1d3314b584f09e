#!/usr/bin/env bash
# The bash completion of binconv, sourced from the file the .deb installs
# ($1): the words it offers after "binconv" for each position of a command
# line, in a folder of known files.
set -euo pipefail
source "$1"
[[ $(complete -p binconv) == "complete -F _binconv binconv" ]] || {
  echo "binconv's completion is not _binconv: $(complete -p binconv)" >&2
  exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir data
touch numbers.txt notes.txt 'two words.txt' K

# compopt works only while readline completes a line; here it records the
# options asked for, which readline would apply to the words offered.
compopt() { options+=("$*"); }

# Prints the words offered, sorted, and the options asked for, when the last
# of the given words is the one being completed.
offers() {
  local COMP_WORDS=(binconv "$@") COMP_CWORD=$# COMPREPLY options=()
  _binconv binconv "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd'|'
  printf '%s\n' "${options[*]}"
}

failed=0
check() {
  local expected=$1
  shift
  local got
  got=$(offers "$@" | paste -sd';')
  if [[ $got != "$expected" ]]; then
    echo "binconv ${*@Q}<TAB>: offered '$got', expected '$expected'" >&2
    failed=1
  fi
}
# The mode: the two letters, in the case begun, never a file of that name.
check 'D|K;' ''
check 'K;' K
check 'D;' D
check 'k;' k
check 'd;' d
check ';' x
# The input and the output: file and folder names, quoted and marked as such.
check 'K|data|notes.txt|numbers.txt|two words.txt;-o filenames' K ''
check 'notes.txt|numbers.txt;-o filenames' K n
check 'two words.txt;-o filenames' K tw
check 'notes.txt;-o filenames' D numbers.txt no
# Nothing after the output.
check ';' K numbers.txt out.txt ''
exit $failed
