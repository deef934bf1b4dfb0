#!/usr/bin/env bash
# framewright(1) as man shows it holds every command that `framewright --help` lists, each with
# its usage, every option its own help names, and no formatting warning; an EXIT STATUS section;
# and an ENVIRONMENT section with every setting of the README's settings table.
# Arguments: COMMAND_PATH MAN_PAGE README
set -euo pipefail
command=$1 page=$2 readme=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wide enough that no usage line is broken; overstrikes removed.
MANWIDTH=250 man --warnings -l "$page" 2>"$work/warnings" | sed 's/.\x08//g' >"$work/page"
if [ -s "$work/warnings" ]; then
  cat "$work/warnings"
  exit 1
fi
# Hyphenation at the ends of lines would split option names.
tr -s ' \n' ' ' <"$work/page" >"$work/flat"

# The commands: the words indented by two spaces in the main help's command list.
mapfile -t commands < <("$command" --help | sed -n '/^Commands:/,/^[^ C]/s/^  \([a-z][a-z-]*\).*/\1/p')
echo "commands: ${commands[*]}"
((${#commands[@]} >= 7))
status=0
for name in "${commands[@]}"; do
  [ "$name" = help ] && continue
  help=$("$command" help "$name")
  usage=$(sed -n '1s/^Usage: //p' <<<"$help")
  grep -qF "FRAMEWRIGHT ${name^^}" "$work/page" || { echo "no section for $name"; status=1; }
  grep -qF "$(tr -s ' ' <<<"$usage")" "$work/flat" || { echo "no usage of $name: $usage"; status=1; }
  mapfile -t options < <(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
  for option in "${options[@]}"; do
    grep -qF -- "$option" "$work/flat" || { echo "$name: $option missing"; status=1; }
  done
done

grep -qx 'EXIT STATUS' "$work/page" || { echo "no EXIT STATUS section"; status=1; }
environment=$(sed -n '/^ENVIRONMENT$/,/^[A-Z]/p' "$work/page")
mapfile -t settings < <(sed -n '/^## Settings$/,/^## /s/^| `\(FRAMEWRIGHT_[A-Z_]*\)`.*/\1/p' "$readme")
echo "settings: ${settings[*]}"
((${#settings[@]} >= 8))
for setting in "${settings[@]}"; do
  grep -q "^       $setting\$" <<<"$environment" || { echo "ENVIRONMENT lacks $setting"; status=1; }
done
exit $status
