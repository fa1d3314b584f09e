#!/usr/bin/env bash
# The recipe for many files, run as the README and the man page write it: the
# files of a folder over this machine's cores, then over two hosts that an ssh
# stand-in keeps on this machine. Each output must be byte for byte that of
# binconv run on the file alone, the exit status and the job log must name the
# failed runs, and standard error must hold their reports.
# Usage: many_files_test.sh BINCONV README MAN_PAGE
set -euo pipefail
binconv=$1 readme=$2 man_page=$3

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

for tool in parallel rsync; do
  if ! command -v "$tool" >/dev/null; then
    echo "Skipped: $tool is missing (Debian package $tool)"
    exit 77
  fi
done

folder_command='parallel --joblog jobs.log binconv K {} {.}.bin ::: numbers/*.txt'
hosts_command='parallel -S host1,host2 --transferfile {} --return {.}.bin --cleanup --joblog jobs.log binconv K {} {.}.bin ::: numbers/*.txt'
failed_command="awk -F'\\t' 'NR > 1 && \$7 { print \$9 }' jobs.log"
pipe_command='seq 5 | binconv K /dev/stdin /dev/stdout | binconv D /dev/stdin /dev/stdout'
man_text=$(sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' "$man_page")
for command in "$folder_command" "$hosts_command" "$failed_command" "$pipe_command"; do
  grep -qF -- "$command" "$readme" || fail "the README does not give: $command"
  grep -qF -- "$command" <<<"$man_text" || fail "the man page does not give: $command"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir bin hosts parallel
ln -s "$binconv" bin/binconv
# "ssh HOST [--] COMMAND..." runs COMMAND here, in HOST's own home folder.
cat >bin/ssh-here <<EOF
#!/usr/bin/env bash
host=\$1
shift
[[ \${1-} == -- ]] && shift
mkdir -p "$scratch/hosts/\$host" && cd "$scratch/hosts/\$host" && exec bash -c "\$*"
EOF
chmod +x bin/ssh-here
# The stand-in serves as ssh; no options or profile of the user's apply. The
# hosts' login shell is bash: parallel quotes the remote command for $SHELL,
# and with none set (as under a bare CI runner) it loses the remote exit status.
export PATH="$scratch/bin:$PATH" PARALLEL_SSH="$scratch/bin/ssh-here" PARALLEL_HOME="$scratch/parallel"
export SHELL=/bin/bash HOME=$scratch
unset PARALLEL

# Each file shows a rule that holds per file: the empty input is one empty
# line, which mode K refuses; Ctrl-Z ends the input; an invalid line ends the
# run with a report; and a file of several MB is converted by the workers.
mkdir numbers alone
: >numbers/empty.txt
printf '7\r\n-7\x1a8\r\n' >numbers/ctrl-z.txt
printf '1\r\n$7fffffff\r\n12a\r\n3\r\n' >numbers/invalid.txt
seq -2000000000 13331 2000000000 >numbers/large.txt
failing=(numbers/empty.txt numbers/invalid.txt)

# Every file converted alone, for the outputs and reports to compare with.
failed_alone=()
for input in numbers/*.txt; do
  name=$(basename "$input" .txt)
  binconv K "$input" "alone/$name.bin" 2>"alone/$name.err" || failed_alone+=("$input")
done
[[ ${failed_alone[*]} == "${failing[*]}" ]] || fail "alone, the runs that failed were: ${failed_alone[*]}"

# The whole bytes of a file, trailing line ends included.
bytes() {
  cat "$1"
  echo .
}

check() {
  local command=$1 run=$2
  echo "--- $command"
  cp -r numbers "$run/"
  local status=0
  (cd "$run" && bash -c "$command") 2>"$run/errors" || status=$?
  ((status == ${#failing[@]})) || fail "exit status $status, not ${#failing[@]}"
  for input in numbers/*.txt; do
    name=$(basename "$input" .txt)
    cmp "alone/$name.bin" "$run/numbers/$name.bin" || fail "$name.bin differs from its run alone"
  done
  local expected
  expected=$(for input in "${failing[@]}"; do echo "binconv K $input ${input%.txt}.bin"; done)
  [[ $(cd "$run" && bash -c "$failed_command" | sort) == "$expected" ]] ||
    fail "the job log names as failed: $(cd "$run" && bash -c "$failed_command")"
  # parallel prints each run's standard error whole, in the order they end.
  local errors reports=0
  errors=$(bytes "$run/errors")
  for input in "${failing[@]}"; do
    report=$(bytes "alone/$(basename "$input" .txt).err")
    report=${report%.}
    [[ $errors == *"$report"* ]] || fail "standard error lacks the report of $input"
    reports=$((reports + ${#report}))
  done
  ((${#errors} == reports + 1)) || fail "standard error holds more than the reports: $(cat -A "$run/errors")"
}

mkdir folder
check "$folder_command" folder
mkdir over-hosts
check "$hosts_command" over-hosts
cut -f2 over-hosts/jobs.log | sed 1d | grep -qvx 'host[12]' && fail "a run was not on host1 or host2"
[[ -z $(find hosts -type f) ]] || fail "files were left on the hosts: $(find hosts -type f)"

echo "--- $pipe_command"
bash -c "$pipe_command" | cmp - <(printf '%s\r\n' 1 2 3 4 5) || fail "the pipe did not give 1 to 5 back"
echo "All outputs as alone, the failed runs named, their reports whole."
