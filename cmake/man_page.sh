#!/usr/bin/env bash
# Writes framewright(1) from the command's own help: `framewright --help`, then
# `framewright help COMMAND` for every command that help lists; and its ENVIRONMENT section from
# the README's settings table, the one text both show. Nothing here names a command, an option or
# a setting, so what is added to the help or the table is in the next page built.
# Arguments: COMMAND_PATH VERSION OUTPUT README
#
# The help texts share one shape, which is all this relies on: a "Usage:" line, paragraphs at
# column 0, headings that are a capitalised phrase ending in ':' alone on a line, and indented
# blocks that are either two-column lists (a term, two or more spaces, its description, and
# deeper-indented continuation lines) or examples (kept as they are).
set -euo pipefail
command=$1 version=$2 output=$3 readme=$4

main_help=$("$command" --help)
# The names in the main help's "Commands:" block; `help` is this page itself.
mapfile -t commands < <(awk '
  /^Commands:$/ { inside = 1; next }
  inside && /^[^ ]/ { exit }
  inside && /^  [a-z]/ { if ($1 != "help") print $1 }' <<<"$main_help")
if ((${#commands[@]} == 0)); then
  echo "man_page.sh: no commands found in '$command --help'" >&2
  exit 1
fi

declare -A helps
synopses=""
for name in "${commands[@]}"; do
  helps[$name]=$("$command" help "$name")
  synopses+=$(sed -n '1s/^Usage: //p' <<<"${helps[$name]}")$'\n'
done

# The awk function both roff writers share: backslashes and hyphens escaped for roff, and the
# backquotes of the README's inline code dropped (the help texts have none).
roff_escape='
    function esc(s,   out, i, c) {
      out = ""
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "\\") out = out "\\e"
        else if (c == "-") out = out "\\-"
        else if (c != "`") out = out c
      }
      return out
    }'

# Turns one help text into roff. MODE main: the usage becomes the SYNOPSIS, headings sections.
# MODE command: the usage opens the command's section, headings are subsections.
to_roff() {
  awk -v mode="$1" -v name="$2" -v synopses="${3:-}" "$roff_escape"'
    # A line may not start with a control character.
    function line(s) {
      if (s ~ /^[.'"'"']/) s = "\\&" s
      print s
    }
    function indent_of(s) { match(s, /^ */); return RLENGTH }
    # A term is bold up to its first space (or its last comma-separated alias), its arguments plain.
    function term(s) {
      match(s, /^([^ ]+, )*[^ ]+/)
      return "\\fB" esc(substr(s, 1, RLENGTH)) "\\fR" esc(substr(s, RLENGTH + 1))
    }
    # The column the descriptions of a block start at: that of its continuation lines, else the one
    # after the first gap of two spaces.
    function description_column(first, last,   i, m, col) {
      m = indent_of(text[first]); col = 0
      for (i = first; i <= last; i++)
        if (indent_of(text[i]) > m && (col == 0 || indent_of(text[i]) < col)) col = indent_of(text[i])
      if (col == 0 && match(text[first], /^ *[^ ]+( [^ ]+)*  +/)) col = RLENGTH
      return col
    }
    # Where the description of term line I starts (0 when it has none): after a gap of two
    # spaces, or at the description column of the block when a long term leaves only one space
    # before it and no deeper line below holds its description instead.
    function split_at(i, last, col,   s) {
      s = text[i]
      if (match(s, /^ *[^ ]+( [^ ]+)*  +/)) return RLENGTH + 1
      if (i < last && indent_of(text[i + 1]) > indent_of(s)) return 0
      if (col > 0 && length(s) > col && substr(s, col, 1) == " " && substr(s, col + 1, 1) != " ")
        return col + 1
      return 0
    }
    function is_list(first, last,   i, m, col) {
      m = indent_of(text[first]); col = description_column(first, last)
      for (i = first; i <= last; i++) {
        if (text[i] ~ /\\$/ || indent_of(text[i]) < m) return 0
        if (indent_of(text[i]) == m && split_at(i, last, col) == 0 &&
            (i == last || indent_of(text[i + 1]) <= m)) return 0
      }
      return 1
    }
    function emit_list(first, last,   i, m, col, at, t) {
      m = indent_of(text[first]); col = description_column(first, last)
      for (i = first; i <= last; i++) {
        if (indent_of(text[i]) > m) { line(esc(substr(text[i], indent_of(text[i]) + 1))); continue }
        print ".TP"
        at = split_at(i, last, col)
        if (at == 0) { line(term(substr(text[i], m + 1))); continue }
        t = substr(text[i], m + 1, at - m - 1)
        sub(/ +$/, "", t)
        line(term(t))
        line(esc(substr(text[i], at)))
      }
    }
    function emit_example(first, last,   i, m) {
      m = indent_of(text[first])
      print ".PP"; print ".RS 4"; print ".nf"
      for (i = first; i <= last; i++) line(esc(substr(text[i], m + 1)))
      print ".fi"; print ".RE"
    }
    { text[NR] = $0 }
    END {
      i = 1
      while (i <= NR && text[i] == "") i++
      if (text[i] !~ /^Usage: /) { print "man_page.sh: no Usage line in the help of " name > "/dev/stderr"; exit 1 }
      # A wrapped usage line goes on; a line that starts with the command again is another form.
      usage = substr(text[i], 8)
      for (i++; i <= NR && text[i] != ""; i++) {
        more_line = text[i]; sub(/^ +/, "", more_line)
        if (more_line ~ /^framewright /) usage = usage "\n" more_line; else usage = usage " " more_line
      }
      if (mode == "main") {
        print ".SH SYNOPSIS"
        n = split(usage, forms, "\n")
        for (k = 1; k <= n; k++) { if (k > 1) print ".br"; line(esc(forms[k])) }
        n = split(synopses, more, "\n")
        for (k = 1; k <= n; k++) if (more[k] != "") { print ".br"; line(esc(more[k])) }
        print ".SH DESCRIPTION"
      }
      else {
        print ".SH \"FRAMEWRIGHT " toupper(name) "\""; print ".PP"
        n = split(usage, forms, "\n")
        for (k = 1; k <= n; k++) { if (k > 1) print ".br"; line("\\fB" esc(forms[k]) "\\fR") }
      }
      paragraph = 1
      while (i <= NR) {
        if (text[i] == "") { paragraph = 1; i++; continue }
        if (text[i] ~ /^[A-Z][A-Za-z ]*:$/) {
          heading = substr(text[i], 1, length(text[i]) - 1)
          if (mode == "main") print ".SH " toupper(heading); else print ".SS \"" heading "\""
          paragraph = 0; i++; continue
        }
        if (text[i] ~ /^ /) {
          for (j = i; j < NR && text[j + 1] ~ /^ /; j++) {}
          if (is_list(i, j)) emit_list(i, j); else emit_example(i, j)
          paragraph = 1; i = j + 1; continue
        }
        if (paragraph) print ".PP"
        paragraph = 0
        line(esc(text[i])); i++
      }
    }'
}

# The README's "## Settings" section as roff: each row of its table ("| `NAME` | meaning |
# default |") a tagged paragraph, the prose after the table paragraphs; backquotes dropped.
environment_roff() {
  awk "$roff_escape"'
    function trim(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
    /^## Settings$/ { inside = 1; print ".SH ENVIRONMENT"; next }
    inside && /^## / { exit }
    !inside { next }
    /^\|/ {
      n = split($0, cell, "|")
      name = trim(cell[2]); meaning = trim(cell[3]); fallback = trim(cell[4])
      if (name == "variable" || name ~ /^-+$/) next
      print ".TP"; print "\\fB" esc(name) "\\fR"
      print esc(meaning) ". Default: " esc(fallback) "."
      next
    }
    /^$/ { paragraph = 1; next }
    { if (paragraph) print ".PP"; paragraph = 0; s = esc($0); if (s ~ /^[.\047]/) s = "\\&" s; print s }
  ' "$readme"
}

# The page's one-line description is the first sentence after the main usage.
summary=$(awk 'NR > 1 && NF { sub(/[.,].*/, ""); print; exit }' <<<"$main_help")

{
  echo ".TH FRAMEWRIGHT 1 \"\" \"framewright $version\" \"User Commands\""
  # No hyphenation: the page is full of names and options that must be typed as they are.
  echo ".nh"
  echo ".SH NAME"
  echo "framewright \\- ${summary,}"
  to_roff main framewright "$synopses" <<<"$main_help"
  for name in "${commands[@]}"; do
    to_roff command "$name" <<<"${helps[$name]}"
  done
  environment_roff
} >"$output.tmp"
grep -q '^\.SH ENVIRONMENT' "$output.tmp" || {
  echo "man_page.sh: no settings table in $readme" >&2
  exit 1
}
mv "$output.tmp" "$output"
