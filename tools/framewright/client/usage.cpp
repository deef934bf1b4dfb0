/*
 * Holds the help text of the command and of each subcommand as raw string literals, and turns them
 * into output. HelpText picks a text by subcommand name, ShowHelp writes that text to standard
 * output, UsageError writes a two-line message pointing at the matching help to standard error,
 * and PrintError writes one prefixed line to standard error. The header gives the returned 0 and 2
 * as exit statuses, and they are the 0 and 2 that every help text lists under Exit status. No
 * state is shared, so the functions can be called in any order.
 */
#include "usage.h"

#include <unistd.h>

#include <string>

#include "output.h"

namespace fw::command {
namespace {

// The text for the bare command and for any name HelpText does not match. The R"help( ... )help"
// delimiter lets the text hold quotes, parentheses and backslashes without escapes. The literal
// starts at the U of Usage, with no blank line, and ends in a newline, so it can be written as it
// stands. The Commands list should name every subcommand that HelpText has a branch for. A
// subcommand that has a branch but is missing here is hidden from users. One listed here with no
// branch shows this page again for its --help.
constexpr std::string_view kMainHelp =
    R"help(Usage: framewright [--object PROGID] COMMAND [ARGUMENTS]

Drives the Framewright component from the command line, as a script on a web page would.

Commands:
  run [--object PROGID] [-f FILE] [-o FILE] STATEMENT...
                         create the object and run statements on it
  batch [OPTION...] [STATEMENT...] -- FILE...
                         load many files, run statements on each and save them,
                         several at once
  info [--json] FILE...  measure media files: size, duration, bit rate and tags
  describe [PROGID]      list the members of the object's interface
  register [MODULE]      register the classes of a module
  unregister [MODULE]    remove the classes of a module from the registry
  serve --root DIR [--listen HOST:PORT] [--workers N] [OPTION...]
                         serve the pictures under DIR over HTTP, edited by the query
  sign [--key-file FILE] TARGET...
                         sign request targets for a server that holds a signing key
  help [COMMAND]         show this help, or the help of a command

Options:
  --object PROGID        the class that run and describe create
                         (default Tessarine.Framewright)
  -h, --help             show this help
  --version              show the version

Classes are found in the registry file named by FRAMEWRIGHT_REGISTRY, else
$XDG_DATA_HOME/framewright/registry, else ~/.local/share/framewright/registry.
A class that is not registered there is taken from the module installed beside the
command, which is registered for that purpose in a private registry in
$XDG_CACHE_HOME/framewright (else ~/.cache/framewright); the user's registry is not
changed.

Run 'framewright COMMAND --help' for the details of a command.

Exit status:
  0  everything asked for was done
  1  a statement, a file or the object failed (each command's help says which)
  2  a usage error, or a FRAMEWRIGHT_* setting of the wrong form (then nothing
     runs)
)help";

// The Statements and Values paragraphs restate the grammar documented in statement.h, in shorter
// words. A change to the value forms, the ' comment or the doubled "" quote belongs in both
// places. The Exit status paragraph describes running statements, not this help: ShowHelp returns
// 0 for it like any other text.
constexpr std::string_view kRunHelp =
    R"help(Usage: framewright run [--object PROGID] [-f FILE] [-o FILE] STATEMENT...

Creates the object and runs the statements on it through IDispatch, in order: first
the STATEMENT arguments, then the lines of each FILE.

Statements:
  Name                    read a property and print "Name = value", or call a
                          method without arguments (its result, if any, is printed
                          the same way)
  Name = Value            set a property
  Name Value, Value...    call a method
Values: numbers (42, -7, 0.75, 1e3), "text" (a doubled "" stands for one "),
True, False, and &H followed by up to eight hexadecimal digits (&HFF0000).
Outside quoted text a ' starts a comment; blank statements are skipped. Names are
matched without regard to case.

Options:
  --object PROGID   the class to create (default Tessarine.Framewright)
  -f FILE           read statements from FILE, one per line ('-' for standard input);
                    may be given more than once
  -o FILE           write the page's response to FILE instead of standard output;
                    FILE is created (and emptied) before the first statement runs,
                    even when nothing is written to it
  -h, --help        show this help

The command is the host of a page: it calls OnStartPage with a page context before
the first statement and OnEndPage after the last, so SaveToASPDocumentAsJpeg writes
the JPEG bytes to standard output (or to -o FILE), and SaveToASPDocumentAs "png"
(or "jpeg", "webp", "avif") the bytes of that format. An object without
OnStartPage runs without a page.

Every statement is checked before the first one runs. A failing statement prints
"framewright: <source>: <description> (<code>)" on standard error, and the ones
after it do not run.

Exit status: 0 when every statement ran; 1 when a statement is malformed (then
none runs), a statement fails, or the object cannot be created; 2 for a usage error.

Example:
  framewright run 'LoadFromFile "photo.png"' Width 'Quality = 80' \
      'SaveToFileAsJpeg "photo.jpg"'
)help";

// The SmoothFactor = 0 and Quality = 80 named here are the statements WebDefaultStatements builds,
// with kDefaultWebQuality from web_defaults.h. The 80 is plain text, not taken from that constant,
// so changing the constant means editing this literal and the serve text by hand. The two Usage
// lines are the two ways to name inputs: after -- or through --from-stdin.
constexpr std::string_view kBatchHelp =
    R"help(Usage: framewright batch [OPTION...] [STATEMENT...] -- FILE...
       framewright batch [OPTION...] [STATEMENT...] --from-stdin [-0]

Loads each FILE on an object of its own, runs the statements on it and saves it
under the name --out gives it; several files are worked on at once. Statements are
written as for 'framewright run' ('Resize 320,240', 'Quality = 75') and run after
the load and before the save. Every object starts with the defaults for pictures
made for the web, SmoothFactor = 0 and Quality = 80 (--quality), which the
statements may change. The command loads and saves the files itself, so
LoadFromFile, LoadThumbnail and the Save members are refused. Values that
statements read are printed on standard output as "FILE: Name = value".

Options:
  --out PATTERN     the output of each file, where {dir}, {name}, {stem} and {ext}
                    stand for the input's folder ("." when it has none), name, name
                    without its extension, and extension without its dot:
                    'thumbs/{stem}.jpg', '{dir}/small/{name}.bmp'. The extension
                    chooses the format: .jpg or .jpeg JPEG, .bmp BMP, .png PNG,
                    .webp WebP, .avif AVIF (in any case); missing folders are
                    created; an output is replaced whole or not at all. Two files
                    that would be written to the same output are refused before
                    anything runs. Without --out nothing is written: the files are
                    only loaded and the statements run (to check a collection).
  --thumbnail WxH   load each file upright and fitted inside W x H, aspect kept
                    (LoadThumbnail); each side from 1 to 16384
  --quality N       the Quality every object starts with, 1 to 100 (default 80); it
                    is JPEG's scale, and WebP and AVIF outputs map it to theirs
  --jobs N          files worked on at once (default: one per processor, at most
                    256)
  --skip-existing   leave a file whose output is newer than it
  --fail-fast       start no more files after the first failure
  -q, --quiet       print only the failures
  -r, --recursive   work on the files under each FILE that is a folder (symbolic
                    links to folders are not followed); without it a folder fails
  --from-stdin      read the names of the files from standard input, one a line
  -0                with --from-stdin: the names end with NUL instead (find -print0)
  --object PROGID   the class to create (default Tessarine.Framewright)
  -h, --help        show this help

On a terminal a progress bar on standard error shows the files done and their
total, files per second, the time left and the failures so far. Elsewhere each
failure prints one line, "framewright batch: FILE: <source>: <description>
(<code>)". At the end a summary counts the files done, failed, skipped and not
started, and lists each failed file with its description.

Exit status: 0 when every file was done or skipped; 1 when a file failed or the
object cannot be created; 2 for a usage error (then no file is touched).

Example:
  framewright batch --out 'thumbs/{stem}.jpg' --thumbnail 320x240 'Quality = 80' \
      -- photos/*
  find photos -name '*.png' -print0 |
      framewright batch --from-stdin -0 --out '{dir}/{stem}.jpg'
)help";

// Returned for "describe". The default class it names is plain text, as in the main page's
// --object line, and the two are kept in step by hand.
constexpr std::string_view kDescribeHelp = R"help(Usage: framewright describe [PROGID]

Creates the object (default Tessarine.Framewright) and prints its interface from its
type information: one line per member with its DISPID, kind (method, property get,
property put), signature and help string, then the enumerations that the members
use.

Exit status: 0 on success; 1 when the object or its type information is not
available; 2 for a usage error.
)help";

// The registry lookup order here repeats the paragraph in kMainHelp. kUnregisterHelp points here
// instead of repeating it, so a change to that order is made in these two literals.
constexpr std::string_view kRegisterHelp = R"help(Usage: framewright register [MODULE]

Registers the classes and the type library of MODULE (default: the libframewright.so
installed beside the command) by calling its DllRegisterServer. The registry file is
the one named by FRAMEWRIGHT_REGISTRY, else $XDG_DATA_HOME/framewright/registry,
else ~/.local/share/framewright/registry.

Exit status: 0 on success; 1 when the module cannot be loaded or registration fails;
2 for a usage error.
)help";

// Sends the reader to 'framewright register' for the registry file, so that sentence depends on
// kRegisterHelp keeping the lookup order.
constexpr std::string_view kUnregisterHelp = R"help(Usage: framewright unregister [MODULE]

Removes the classes and the type library of MODULE (default: the libframewright.so
installed beside the command) from the registry by calling its DllUnregisterServer.
The registry file is found as for 'framewright register'.

Exit status: 0 on success; 1 when the module cannot be loaded or unregistration
fails; 2 for a usage error.
)help";

// The longest text, reached by HelpText("serve"). Every figure in it, such as the 32 statements,
// the 4096 query bytes, the default timeouts and limits, and Quality 80, is literal text. None of
// them is derived from a value in this code, so each must be edited by hand when the behaviour it
// describes changes. The format names and HTTP status list are also what clients are told to
// expect.
constexpr std::string_view kServeHelp =
    R"help(Usage: framewright serve --root DIR [--listen HOST:PORT] [--workers N] [OPTION...]

Serves the pictures under DIR over HTTP, the way a web page with the object did. For
each request a new Framewright object is made and hosted as a page; the path names
the file, each query parameter is one statement on the object, in order, and the
picture comes back in the format the client takes best (see format= below):

  GET /photos/cat.png?AngleUnit=1&Rotate=90&Resize=320,240&Quality=80
      a method takes the value as its argument list, a property the value as its
      new value (values are written as for 'framewright run': 42, "text", True)
  GET /photos/cat.jpg?fit=320x240&Quality=75
      fit, as the first parameter, loads the picture upright and fitted inside the
      box with its aspect kept (LoadThumbnail); statements may follow
  GET /photos/cat.jpg?Resize=320,240&format=webp
      format, anywhere in the query, names the format of the answer: auto (the
      default), jpeg, png, webp, avif or webp-lossless (WebP with every pixel
      kept). auto answers AVIF or WebP when the
      request's Accept header names it (image/avif, image/webp; wildcards do not
      count), in the order --formats gives, and JPEG otherwise; such answers
      carry "Vary: Accept"
  GET /photos/         a page of thumbnails of the pictures in that folder
  GET /song.mp3?info   the InfoRetriever properties of the file as JSON; the older
                       form /info/song.mp3 answers too while DIR holds nothing named
                       "info"
  GET /healthz         "ok" while the server takes work, 503 while it stops
  GET /metrics         counts and latencies in the Prometheus text format

Every picture object starts with the defaults for pictures made for the web,
SmoothFactor = 0 and Quality = 80 (--quality), which a query may change.

Only files under DIR are served (symbolic links that lead out of it are not);
LoadFromFile, LoadThumbnail, SavePicture, the SaveToFileAs and SaveToASPDocumentAs
members and the page members are refused. A request may hold 32 statements and 4096 bytes of query.
Pictures are limited to FRAMEWRIGHT_MAX_PIXELS pixels (50000000 unless set), and what
one request's load or edit may allocate to --max-memory bytes.

Errors come back as text with the object's description: 400 a bad statement, 403 a
missing or wrong signature, 404 a missing file, 415 a format that is not recognised
or not supported, 422 a file or an edit that fails, 503 a request that would wait
too long for a worker (with Retry-After) or one past its time limit, 500 otherwise.
Pictures carry an ETag (one per format, made from the file's bytes, so every server
with the same files gives the same one) and Last-Modified; a request that names them
back answers 304 without work.

A request waits for a worker while the wait it can expect (the requests ahead of it
times the recent mean time of one, shared among the workers) is within --max-wait.
A slow client cannot hold a connection: a request must arrive whole within
--header-timeout of its first byte, an answer must be taken within --send-timeout,
and one client address may hold --max-connections-per-address connections.

Options:
  --root DIR          the folder to serve (required)
  --listen HOST:PORT  where to listen (default 127.0.0.1:8080; port 0 picks one)
  --workers N         pictures made at once (default: one per processor)
  --max-wait SEC      the longest expected wait a request is queued for (default 2,
                      never above --time-limit); beyond it the answer is 503 at once
  --queue N           requests that may wait for a worker at most (default 1024)
  --max-connections N open connections (default 4096); an idle one holds no worker.
                      The limit on open files is raised to match at start
  --max-connections-per-address N
                      open connections from one client address (default 512; 0 for
                      none, as behind a front that limits its clients itself)
  --header-timeout SEC
                      the time a request may take to arrive (default 10)
  --send-timeout SEC  the time an answer may take to be taken (default 60)
  --time-limit SEC    the most one request may take, 0 for none (default 10)
  --max-memory BYTES  the most memory one load or edit may allocate; beyond it the
                      answer is 422 (default: FRAMEWRIGHT_MAX_MEMORY, else 1073741824)
  --max-age SEC       how long clients may keep a picture (Cache-Control, default 3600)
  --quality N         the Quality every picture starts with, 1 to 100 (default 80);
                      WebP and AVIF answers map JPEG's scale to theirs
  --formats LIST      the formats format=auto may answer besides JPEG, in order of
                      preference: a comma list of avif and webp (default avif,webp);
                      "" or none for JPEG always
  --admin-listen HOST:PORT
                      answer /healthz and /metrics there instead of on --listen;
                      FRAMEWRIGHT_ADMIN_LISTEN names it too
  --name NAME         send X-Served-By: NAME with every answer, so that an operator
                      sees which instance answered (default: no such header)
  --signing-key-file FILE
                      every request but /healthz and /metrics, folder pages included,
                      must carry sig=, the HMAC-SHA256 of its path and query made with
                      the key in FILE (see 'framewright sign'); a signed page signs its
                      links. FRAMEWRIGHT_SIGNING_KEY_FILE names it too
  --no-folder-pages   answer 403 for folders instead of their page
  --decode-lzw        decode GIF files and LZW-compressed TIFF files, which are refused
                      with the LZW notice (415) without it; the same as setting
                      FRAMEWRIGHT_DECODE_LZW=1

One line per request is logged on standard error. SIGINT and SIGTERM stop taking
connections, finish the requests in flight and stop the server with status 0.
)help";

// The example output ends in sig=... rather than a real signature, because the signature depends
// on the bytes of the key file. The rules on what is signed are the exact path-and-query bytes,
// with the key taken without one trailing newline. They are stated so that users can produce
// targets the server accepts.
constexpr std::string_view kSignHelp =
    R"help(Usage: framewright sign [--key-file FILE] TARGET...

Prints each TARGET (a path from '/', with or without a query) signed with the key in
FILE, one per line, the way a server that holds that key accepts it: the query ends
with sig=, the HMAC-SHA256 of the path and the query before it, in base64url. A sig=
that TARGET already has is replaced.

  framewright sign --key-file key '/trips/cat.png?Resize=320,240&Quality=80'
      /trips/cat.png?Resize=320,240&Quality=80&sig=...

Write each TARGET exactly as a client sends it, with spaces, '#' and non-ASCII
characters %-encoded: the signature covers those bytes. The key is the bytes of FILE
without one trailing newline.

Options:
  --key-file FILE  the key (default: the file named by FRAMEWRIGHT_SIGNING_KEY_FILE)
  -h, --help       show this help

Exit status: 0 when every target was signed; 1 when the key cannot be read; 2 for a
usage error.
)help";

// Lists the InfoRetriever properties that info prints and the JSON shape: "File" plus the
// properties, or "File" plus "Error". Users may parse that output, so a change to it belongs in
// this text as well.
constexpr std::string_view kInfoHelp = R"help(Usage: framewright info [--json] FILE...

Measures each file with a Tessarine.InfoRetriever object (RetrieveInfo) and prints
every property: MediaType (image, video, audio), Width and Height, Duration in
seconds, BitRate (bits per second for audio, frames per second for video) and the
ID3 tag texts of audio files (Title, Artist, Author, Album, Genre, Comment,
ShortDescr; "Unknown" where a file has none).

Without --json the files are printed as a table, one row per file. With --json the
output is a JSON array with one object per file, in the order given: "File" and the
properties (numbers as numbers), or "File" and "Error" for a file that failed.

Options:
  --json      print JSON
  -h, --help  show this help

A file that cannot be measured prints "framewright: <source>: <description> (<code>)"
on standard error; the other files are still measured.

Exit status: 0 when every file was measured; 1 when a file failed or the object
cannot be created; 2 for a usage error.
)help";

}  // namespace

// Compares the name exactly, so case matters. For example, "run" gives kRunHelp, but "Run",
// "help", "" and any unknown name fall through to kMainHelp. Each branch returns a view of a
// string literal with static storage, so the view stays valid for the life of the program and
// callers may keep it. A new subcommand needs both its own constant and a branch here, or its help
// request prints the main page.
std::string_view HelpText(std::string_view command) {
  if (command == "run") return kRunHelp;
  if (command == "batch") return kBatchHelp;
  if (command == "describe") return kDescribeHelp;
  if (command == "info") return kInfoHelp;
  if (command == "register") return kRegisterHelp;
  if (command == "unregister") return kUnregisterHelp;
  if (command == "serve") return kServeHelp;
  if (command == "sign") return kSignHelp;
  // Reached by "" as the header documents, and by every name not matched above, including misspelt
  // ones.
  return kMainHelp;
}

// Writes the chosen text unchanged, adding no prefix and no newline, since each literal already
// ends in one. It returns 0 even when the name was unknown and the main page was shown, so a help
// request never exits with a failure status from here.
int ShowHelp(std::string_view command) {
  WriteAll(STDOUT_FILENO, HelpText(command));
  return 0;
}

// Builds the whole message in one string and passes it to a single WriteAll call rather than
// several. The command name goes into both the prefix and the hint. For example,
// UsageError("batch", "--jobs needs a number") writes "framewright batch: --jobs needs a number"
// and then "Try 'framewright batch --help'.". With an empty command, both lines drop the name and
// the hint points at the main help.
int UsageError(std::string_view command, std::string_view message) {
  std::string text = "framewright";
  if (!command.empty()) text += " " + std::string(command);
  // The caller's message gets no newline of its own; the "\n" here ends the first line, and the
  // hint starts the second.
  text += ": " + std::string(message) + "\nTry 'framewright";
  if (!command.empty()) text += " " + std::string(command);
  text += " --help'.\n";
  WriteAll(STDERR_FILENO, text);
  // 2 is the usage-error status that every help text lists, distinct from the 1 that commands use
  // when a statement, a file or the object fails.
  return 2;
}

// Unlike UsageError, it adds only the bare "framewright: " prefix, never a subcommand name, and
// returns nothing, leaving the exit status to the caller. The "framewright: <source>:
// <description> (<code>)" lines described in the run and info help are this prefix followed by
// text the caller builds.
void PrintError(std::string_view message) {
  WriteAll(STDERR_FILENO, "framewright: " + std::string(message) + "\n");
}

}  // namespace fw::command
