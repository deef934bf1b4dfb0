# Shared by fuzz/run-smoke and fuzz/run-long (sourced, not run): the list of targets of a fuzz
# build, their seed inputs, the sanitizer settings, and reading a target's log.
#
# Needs $root (the checkout) and $build (the fuzz build folder, absolute) set by the caller.

# Seeds: the shared corpus, which sits next to the checkout on development machines, and always
# the project's own picture fixtures (the variants the tests build their cases on, which the
# shared corpus may not have). Tagged audio seeds the tag reader. The text targets get small
# texts written here, and every target the regression inputs of its earlier findings
# (tests/fixtures/fuzz/<target name without _fuzzer>/).
formats=(bmp pcx tga pgm pict eps metafile png tiff gif jpeg orientation webp)
shared=$root/../shared/corpus
fixtures=$root/tests/fixtures

# Leaks count as findings; print stacks for undefined behaviour. A caller's own settings win.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# The executable targets of the build, one path per line; FUZZ_TARGETS (names, with or without
# the _fuzzer suffix, separated by blanks or commas) picks some.
list_fuzzers() {
  local binary name wanted
  for binary in "$build"/fuzz/*_fuzzer; do
    [ -f "$binary" ] && [ -x "$binary" ] || continue
    name=$(basename "$binary")
    if [ -n "${FUZZ_TARGETS:-}" ]; then
      for wanted in ${FUZZ_TARGETS//,/ }; do
        if [ "$wanted" = "$name" ] || [ "${wanted}_fuzzer" = "$name" ]; then
          echo "$binary"
        fi
      done
    else
      echo "$binary"
    fi
  done
}

# Copies the picture files of the format folders under $2 flat into $1, named $3 plus their path
# (bmp/g/pal8.bmp -> ${3}bmp_g_pal8.bmp) so that equal names in different folders survive. One tar
# pipe instead of a cp per file; the fixtures' own scripts and tables are no seeds.
copy_seeds() {
  local target=$1 from=$2 prefix=$3 dirs=() format
  for format in "${formats[@]}"; do
    [ -d "$from/$format" ] && dirs+=("$format")
  done
  ((${#dirs[@]} > 0)) || return 0
  (cd "$from" && find "${dirs[@]}" -type f -size -1048577c ! -name '*.py' ! -name '*.tsv' \
    ! -name '*.md' ! -name '*.txt' -print0) |
    tar -C "$from" --null -T - -cf - |
    tar -C "$target" -xf - --transform="s,^\./,,;s,/,_,g;s,^,$prefix,"
}

# Writes one seed file per argument into folder $1: seed_1, seed_2, ...
write_texts() {
  local target=$1 count=0 text
  shift
  for text in "$@"; do
    count=$((count + 1))
    printf '%s' "$text" >"$target/seed_$count"
  done
}

# Statements as the README and the tests write them, one per file and a whole statement file.
statement_seeds() {
  write_texts "$1" \
    'LoadFromFile "photo.png"' 'Width' 'Quality = 80' 'SaveToFileAsJpeg "photo.jpg"' \
    'FontHeight = -16' 'FontName = "Arial"' "LoadThumbnail \"photo.jpg\",600,400" \
    'Resize 320, 240' 'Crop 1,2 ,  3	, 4' 'TextOut "Hello ""you""", 10, 10' \
    'BackGroundColor = &H00FF0000' 'SmoothFactor = 2.5E-1' 'OptimizationOn = True' \
    "Rotate -90 ' a quarter turn" 'AngleUnit = .25' \
    $'\' a statement file\r\nLoadFromFile "in.bmp"\r\nResize 99999999999999999999, 1e3\nQuality=&hff\n'
}

# Request targets of serve: pictures with statements, thumbnails, folders, information.
serve_query_seeds() {
  write_texts "$1" \
    '/trips/cat.png?Resize=320,240&Quality=80' '/trips/cat.jpg?fit=320x240&Quality=75' \
    '/pal8.bmp?fit=160x120&Quality=75&Crop=0,0,150,80' '/sub/hopper.jpg?fit=64x100&Resize=30,20' \
    '/a%20b.png?TextOut=%22Hello%22,10,10,255&FontName=%22Arial%22' '/trips/' '/info/trips/cat.jpg' \
    '/trips/cat.png?Resize=320,240&Quality=80&sig=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' \
    '/x.jpg?Width&Rotate=90&BackGroundColor=%26HFF00FF&Quality=+70'
}

# Registry files as registration writes them, and by hand.
registry_seeds() {
  printf '%s\n' '; Framewright class registry (HKEY_CLASSES_ROOT)' '' '[CLSID]' '' \
    '[CLSID\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}]' '@="Framewright Class"' '' \
    '[CLSID\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}\InprocServer32]' \
    '@="/usr/lib/x86_64-linux-gnu/libframewright.so.0"' '"ThreadingModel"="Apartment"' '' \
    '[Framewright.Framewright]' '@="Framewright Class"' '' \
    '[Framewright.Framewright\CLSID]' '@="{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}"' \
    >"$1/seed_registration"
  printf '%s\r\n' '; written by hand' '  [a\B\c]  ' '"x" = "tab\there \"quoted\" \\ \x41"' \
    '@="caf'$'\xc3\xa9''"' '[A]' '"x"="1"' >"$1/seed_by_hand"
}

# Fills folder $1 with the seeds of target $2 (a name like decode_memory_fuzzer).
seed_corpus() {
  local target=$1 name=${2%_fuzzer} file
  mkdir -p "$target"
  case $name in
    statement) statement_seeds "$target" ;;
    serve_query) serve_query_seeds "$target" ;;
    registry) registry_seeds "$target" ;;
    webp)
      # The WebP decoder's own target starts from WebP files only; the whole-file targets above
      # get them among every other format.
      local formats=(webp)
      if [ -d "$shared" ]; then copy_seeds "$target" "$(cd "$shared" && pwd)" ""; fi
      copy_seeds "$target" "$fixtures" "fixture_"
      ;;
    *)
      if [ -d "$shared" ]; then copy_seeds "$target" "$(cd "$shared" && pwd)" ""; fi
      copy_seeds "$target" "$fixtures" "fixture_"
      for file in "$fixtures"/audio/*.mp3 "$fixtures"/audio/*.wav; do
        if [ -f "$file" ]; then cp "$file" "$target/audio_$(basename "$file")"; fi
      done
      ;;
  esac
  if [ -d "$fixtures/fuzz/$name" ]; then
    for file in "$fixtures/fuzz/$name"/*; do
      if [ -f "$file" ]; then cp "$file" "$target/regression_$(basename "$file")"; fi
    done
  fi
}

# The inputs a run executed: the sum over the logs given (one per libFuzzer job).
executions_in() {
  local total=0 log count
  for log in "$@"; do
    [ -f "$log" ] || continue
    count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    total=$((total + ${count:-0}))
  done
  echo "$total"
}

# The first line of the logs that says what was found.
finding_in() {
  grep -h -m 1 -E '(^SUMMARY: |^==[0-9]+== ?ERROR: |^FUZZ CHECK FAILED|: runtime error: |^terminate called|uncaught exception)' "$@" 2>/dev/null | head -n 1 || true
}
