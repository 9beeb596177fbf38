#!/usr/bin/env bash
# Every command of auralens-cli has a working --help; the manual page renders without warnings and
# names every command, every option and every exit status the helps list; the bash completion offers
# every command and every option.
#   help_manual_completion_test.sh AURALENS_CLI SOURCE_DIR
set -uo pipefail
cli=$1
source_dir=$2
man_page=$source_dir/resources/man/auralens-cli.1
completion=$source_dir/resources/completion/auralens-cli.bash
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

usage=$("$cli" --help) || fail "auralens-cli --help exits with $?"
mapfile -t commands < <(sed -n -E 's/^  auralens-cli ([a-z]+)( .*)?$/\1/p' <<<"$usage" | sort -u)
[[ ${#commands[@]} -ge 3 ]] || fail "auralens-cli --help lists ${#commands[@]} commands: $usage"

rendered=$(groff -man -Tutf8 -ww -P-cbou "$man_page" 2>"${TMPDIR:-/tmp}/auralens-man.$$")
warnings=$(cat "${TMPDIR:-/tmp}/auralens-man.$$")
rm -f "${TMPDIR:-/tmp}/auralens-man.$$"
[[ -z $warnings ]] || fail "groff warns about the manual page: $warnings"
man_commands=$(sed -n '/^COMMANDS/,/^OPTIONS/p' <<<"$rendered")
man_exit=$(sed -n '/^EXIT STATUS/,/^EXAMPLES/p' <<<"$rendered")

# shellcheck source=/dev/null
source "$completion"
complete_words() { # prints what completing the last word offers
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _auralens_cli
  printf '%s\n' "${COMPREPLY[@]}"
}
offered=$(complete_words auralens-cli "")

for command in "${commands[@]}"; do
  help=$("$cli" "$command" --help)
  status=$?
  [[ $status -eq 0 ]] || fail "$command --help exits with $status"
  [[ $help == "usage: auralens-cli $command"* ]] || fail "$command --help does not start with its usage: $help"
  [[ $("$cli" help "$command") == "$help" ]] || fail "help $command differs from $command --help"
  [[ $("$cli" "$command" -h) == "$help" ]] || fail "$command -h differs from $command --help"
  grep -q '^exit status' <<<"$help" || fail "$command --help names no exit status"

  grep -qE "^       $command( |$)" <<<"$man_commands" || fail "the manual page has no entry for $command"
  grep -qx "$command" <<<"$offered" || fail "completion does not offer $command"

  mapfile -t options < <(sed -n '/^options:/,/^$/p' <<<"$help" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
  [[ ${#options[@]} -gt 0 ]] || fail "$command --help lists no options"
  offered_options=$(complete_words auralens-cli "$command" --)
  for option in "${options[@]}"; do
    grep -qF -- "$option" <<<"$rendered" || fail "the manual page does not name $command $option"
    [[ $option == --help ]] && continue
    grep -qx -- "$option" <<<"$offered_options" || fail "completion does not offer $command $option"
  done

  mapfile -t codes < <(sed -n '/^exit status/,$p' <<<"$help" | sed -n -E 's/^  ([0-9]+)  .*/\1/p')
  [[ ${#codes[@]} -ge 2 ]] || fail "$command --help lists ${#codes[@]} exit codes"
  for code in "${codes[@]}"; do
    grep -qE "^       $code( |$)" <<<"$man_exit" || fail "the manual page's EXIT STATUS lacks $code ($command)"
  done
done

# --help among the options, not only first; a value that happens to be "--help" stays a value
# through --key=/--value= (checked by the tag-write tests); unknown commands fail.
[[ $("$cli" info --json --help) == "usage: auralens-cli info"* ]] || fail "info --json --help shows no help"
[[ $("$cli" set --keep-date --help) == "usage: auralens-cli set"* ]] || fail "set --keep-date --help shows no help"
"$cli" help no-such-command >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "help of an unknown command does not exit with 2"

# Completion in the middle of a command line: tag keys after --key and in set FILE KEY.
grep -qx TITLE <<<"$(complete_words auralens-cli set --key T)" || fail "completion offers no TITLE after --key"
grep -qx ARTIST <<<"$(complete_words auralens-cli set song.mp3 ar)" || fail "completion offers no key in set FILE KEY"

if [[ $failures -gt 0 ]]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "checked ${#commands[@]} commands: ${commands[*]}"
