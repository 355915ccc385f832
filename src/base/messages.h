#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Every text the program shows a person, in one place per layer. "{}" marks where a value goes, in the
// order the values are given (fillIn). Texts that name things of the operating system are the
// per-platform words (platform/desktop/words.h).
namespace foldmatch::messages {

// `text` with its first "{}" replaced by `value` (unchanged when it has none).
std::string fillIn(std::string_view text, std::string_view value);
// `text` with its "{}"s replaced by `values` in order, in one pass: a value that holds "{}" itself is
// not filled in again. Marks beyond the values stay.
std::string fillIn(std::string_view text, std::initializer_list<std::string_view> values);

// --- The comparison. ---

// A root that is not a folder; the value is the path as given.
inline constexpr std::string_view NOT_A_FOLDER = "{} is not a folder or cannot be opened.";
inline constexpr std::string_view SAME_FOLDER = "Left and right are the same folder.";
inline constexpr std::string_view NESTED_FOLDERS = "One folder lies inside the other. Pick two separate folders.";
// A comparison the user stopped (the page tells it by the code "CANCELLED" instead).
inline constexpr std::string_view COMPARISON_STOPPED = "Comparison stopped.";

// Quick mode when most same-looking files carry one modification time (an archive's fixed stamp).
// {} = how many share it, how many look the same, the time.
inline constexpr std::string_view SHARED_TIME_HINT = "{} of {} files that look the same share one modification time ({}), as unpacked archives do: quick mode cannot see an edit that keeps the size. Compare contents to be sure.";
// The command-line program's advice after SHARED_TIME_HINT.
inline constexpr std::string_view CLI_SHARED_TIME_ADVICE = "Use --verify or --mode content.";

// The report's header line and its names for a status.
inline constexpr std::string_view REPORT_HEADER = "Status\tPath\tLeft size\tLeft modified\tRight size\tRight modified\n";
inline constexpr std::string_view REPORT_SAME = "same";
inline constexpr std::string_view REPORT_DIFFERENT = "different";
inline constexpr std::string_view REPORT_UNREADABLE = "unreadable";
inline constexpr std::string_view REPORT_ONLY_LEFT = "only left";
inline constexpr std::string_view REPORT_ONLY_RIGHT = "only right";
inline constexpr std::string_view REPORT_TYPE_MISMATCH = "file vs folder";
// A saved file is written only in place of a regular file: never over a device, a pipe, a folder or a link.
inline constexpr std::string_view NOT_A_REGULAR_FILE = "{}: not a regular file; choose another name";
// Leads the extra field of a row whose path the right side spells otherwise.
inline constexpr std::string_view REPORT_RIGHT_SPELLING = "right side: ";
inline constexpr std::string_view HTML_REPORT_TITLE = "Foldmatch report";
inline constexpr std::string_view HTML_REPORT_LEFT = "Left";
inline constexpr std::string_view HTML_REPORT_RIGHT = "Right";
inline constexpr std::string_view HTML_REPORT_MODE = "Compared by";
inline constexpr std::string_view HTML_REPORT_BY_CONTENT = "content";
inline constexpr std::string_view HTML_REPORT_BY_SIZE_AND_DATE = "size and date";
inline constexpr std::string_view HTML_REPORT_TIME = "Made";
inline constexpr std::string_view HTML_REPORT_NO_ROWS = "No items to list.";
inline constexpr std::string_view HTML_REPORT_COLUMNS[] = {"Status", "Path", "Left size", "Left modified", "Right size", "Right modified"};

// An item that could not be read, in its row's title and as the report's seventh field. {} = "left" or
// "right", then the system's reason.
inline constexpr std::string_view UNREADABLE_FOLDER = "The {} folder could not be read: {}";
inline constexpr std::string_view UNREADABLE_FILE = "The {} file could not be read: {}";
// Both sides failed. {} = the reason, when both sides gave the same one.
inline constexpr std::string_view UNREADABLE_FOLDERS = "Neither folder could be read: {}";
inline constexpr std::string_view UNREADABLE_FILES = "Neither file could be read: {}";
// {} = the left side's reason, then the right side's.
inline constexpr std::string_view UNREADABLE_FOLDERS_APART = "Neither folder could be read: {} on the left, {} on the right";
inline constexpr std::string_view UNREADABLE_FILES_APART = "Neither file could be read: {} on the left, {} on the right";

// Why two files could not be shown side by side. {} = the path as the user knows it, then the reason.
inline constexpr std::string_view DIFF_UNREADABLE = "{}: cannot be read: {}";
inline constexpr std::string_view DIFF_A_FOLDER = "{}: is a folder, not a file";
inline constexpr std::string_view DIFF_NOT_BELOW = "{}: not a path below the compared folder";
// {} = the line diff's own reason.
inline constexpr std::string_view DIFF_FAILED = "cannot compare the lines: {}";

// --- Commands, the native side outside the comparison: what a command is rejected or answered with. ---

// Requests and their arguments.
inline constexpr std::string_view BAD_REQUEST = "A request is a JSON object with a string \"cmd\".";
inline constexpr std::string_view REQUEST_TOO_DEEP = "A request may nest arrays and objects at most 64 levels deep.";
inline constexpr std::string_view UNKNOWN_COMMAND = "Unknown command \"{}\".";
// {} = the reason the system gave.
inline constexpr std::string_view COMMAND_NOT_STARTED = "The command could not be started: {}";
inline constexpr std::string_view COMMAND_FAILED = "The command failed unexpectedly. See foldmatch.log.";
inline constexpr std::string_view ARGUMENTS_NOT_AN_OBJECT = "Command \"{}\": arguments must be a JSON object.";
// {} = the command, the argument, then one of the problems below.
inline constexpr std::string_view ARGUMENT_REJECTED = "Command \"{}\": argument \"{}\" {}.";
inline constexpr std::string_view ARGUMENT_MISSING = "is missing";
inline constexpr std::string_view ARGUMENT_NOT_IN_RANGE = "must be an integer from 0 to {}";
inline constexpr std::string_view ARGUMENT_NOT_IDS = "must be an array of integers from 0 to {}";
inline constexpr std::string_view ARGUMENT_NOT_A_SIDE = "must be \"left\" or \"right\"";
inline constexpr std::string_view ARGUMENT_NOT_A_MODE = "must be \"quick\" or \"content\"";
inline constexpr std::string_view ARGUMENT_NOT_A_STRING = "must be a string";
inline constexpr std::string_view ARGUMENT_NOT_A_STRING_OR_NULL = "must be a string or null";
inline constexpr std::string_view ARGUMENT_NOT_A_FLAG = "must be true or false";
inline constexpr std::string_view ARGUMENT_NOT_A_SYNC_SIDE = "must be \"left\", \"right\" or \"newer\"";
inline constexpr std::string_view ARGUMENT_MIRROR_WITH_NEWER = "cannot be true when \"from\" is \"newer\"";
inline constexpr std::string_view ARGUMENT_NOT_A_SORT
    = "must be \"name\", \"leftSize\", \"rightSize\", \"leftModified\", \"rightModified\", \"status\" or null";

// A find by name's pattern that cannot be used; the value is the range as typed ("z-a").
inline constexpr std::string_view FIND_UNCLOSED_SET = "The name pattern has a [ without its ]: end the set with ], or leave out the [.";
inline constexpr std::string_view FIND_BACKWARD_RANGE = "The name pattern's range {} runs backwards: write the smaller character first.";

// The comparison's commands.
inline constexpr std::string_view COMPARE_FAILED = "The comparison stopped unexpectedly. See foldmatch.log.";
inline constexpr std::string_view EMPTY_RESULT = "Empty comparison result.";

// The file actions. {} = "left" or "right", or the reason.
inline constexpr std::string_view NOTHING_TO_COPY = "Nothing to copy: none of the selected items exist on the {} side.";
inline constexpr std::string_view NONE_EXIST = "None of the selected items exist on the {} side.";
inline constexpr std::string_view ITEM_MISSING = "This item does not exist on the {} side.";
inline constexpr std::string_view COPY_INCOMPLETE = "Could not copy everything: {}";
inline constexpr std::string_view DELETE_INCOMPLETE = "Could not delete everything: {}";
inline constexpr std::string_view SYNC_INCOMPLETE = "Could not synchronize everything: {}";
inline constexpr std::string_view CLIPBOARD_FAILED = "The clipboard is busy or unavailable: {}";
inline constexpr std::string_view PICKER_FAILED = "The folder picker could not be opened: {}";
// {} = the file manager's reason, or ITEM_GONE.
inline constexpr std::string_view PROPERTIES_FAILED = "The properties could not be shown: {}";
inline constexpr std::string_view ITEM_GONE = "the item is no longer there";
// Why a folder could not be shown when the desktop has no file manager service (after the platform's
// fileManagerNotStarted).
inline constexpr std::string_view NO_FOLDER_HANDLER = "No file manager is installed to show folders";
inline constexpr std::string_view PICKER_TITLE = "Choose the {} folder";
// Saving the report. {} = the dialog's reason, or the file-system error text.
inline constexpr std::string_view SAVE_REPORT_TITLE = "Save the report";
inline constexpr std::string_view SAVE_REPORT_NAME = "foldmatch-report";
inline constexpr std::string_view SAVE_KIND_HTML = "Web page (*.html)";
inline constexpr std::string_view SAVE_KIND_TSV = "Tab-separated table (*.tsv)";
inline constexpr std::string_view SAVE_DIALOG_FAILED = "The save dialog could not be opened: {}";
inline constexpr std::string_view REPORT_NOT_SAVED = "The report could not be saved: {}";
inline constexpr std::string_view ARGUMENT_NOT_A_REPORT_FORMAT = "must be \"tsv\" or \"html\"";
inline constexpr std::string_view ARGUMENT_NOT_ABSOLUTE = "must be an absolute path";
inline constexpr std::string_view WORKER_FAILED = "The file operation stopped unexpectedly: {}";
// {} = the folder, then the file-system error text.
inline constexpr std::string_view CANNOT_CREATE = "Cannot create {}: {}";

// Why a window's action failed (after CLIPBOARD_FAILED or PICKER_FAILED).
inline constexpr std::string_view NO_WINDOW = "there is no window in this mode";
inline constexpr std::string_view NO_DISPLAY = "there is no display";
inline constexpr std::string_view CLIPBOARD_REFUSED = "the clipboard refused the content";
inline constexpr std::string_view NOT_A_LOCAL_FILE = "the chosen file is not a local file";
inline constexpr std::string_view CHOOSER_CLOSED = "the folder chooser closed without an answer";
inline constexpr std::string_view NOT_A_LOCAL_FOLDER = "the chosen folder is not a local folder";
// Why an event could not reach the stdio mode's reader.
inline constexpr std::string_view OUTPUT_CLOSED = "standard output is closed";
// A failure that carried no text of its own.
inline constexpr std::string_view UNKNOWN_FAILURE = "unknown failure";

// --- The file system and the desktop. ---

// {} = the entry's path, then the reason.
inline constexpr std::string_view CANNOT_TRASH = "Cannot move {} to the trash: {}";
inline constexpr std::string_view NO_TRASH_ON_VOLUME = "this volume has no trash";
// {} = the entry's path.
inline constexpr std::string_view NOT_COPYABLE = "{}: no longer a file, folder or link";
// {} = the entry's path.
inline constexpr std::string_view CHANGED_SINCE_COMPARISON = "{}: changed since the comparison";
// A name that a drive which does not tell letter case (or Unicode normalization) apart resolves to an
// entry spelled otherwise: the name, its spelling, the other spelling (twice).
inline constexpr std::string_view SPELLED_OTHERWISE
    = "{}: this drive does not tell {} from {}, and {} is not part of the selection; nothing was replaced";
inline constexpr std::string_view NO_TRASH_FOR_REPLACED
    = "{}: this drive has no Trash to keep the file it would replace; nothing was replaced";
inline constexpr std::string_view HOLDS_MOUNT_POINT
    = "{}: holds the mount point {}, which must not go with it; nothing was moved or deleted";
inline constexpr std::string_view NOTHING_TO_UNDO = "There is no action to undo.";
inline constexpr std::string_view NO_SUCH_ACTION = "No action {} in the history.";
inline constexpr std::string_view CANNOT_UNDO = "This action cannot be undone: {}.";
inline constexpr std::string_view UNDO_PERMANENT = "it deleted permanently";
inline constexpr std::string_view UNDO_ALREADY = "it was already undone";
inline constexpr std::string_view UNDO_RUNNING = "it is still running";
inline constexpr std::string_view UNDO_NOTHING = "it changed nothing";
inline constexpr std::string_view UNDO_TAKEN = "Another Foldmatch is undoing this action.";
inline constexpr std::string_view UNDO_INCOMPLETE = "The undo did not complete: {}";
// {} = the action's kind, then its id.
inline constexpr std::string_view CLI_UNDO_INTERRUPTED = "the {} cut off before it ended can be taken back with: foldmatch-cli --undo {}";
inline constexpr std::string_view REPAIRED_AFTER_CUT = "an action was cut off before it ended; repaired: {}";
inline constexpr std::string_view FOLDER_LOCKED
    = "{}: its folder is append-only or immutable, so nothing is written there";
// {} = the mount point's path, then EXDEV's number.
inline constexpr std::string_view MOUNT_NOT_ENTERED = "{}: a mount point, which the copy does not enter (os error {})";
// {} = the system's text.
inline constexpr std::string_view WORKING_FOLDER_UNREADABLE = "cannot read the working folder: {}";
inline constexpr std::string_view WORKING_FOLDER_REMOVED = "cannot read the working folder: it was removed";

// --- Program arguments (both programs). ---

// {} = the program, then the argument, then one of the reasons below.
inline constexpr std::string_view ARGUMENT_SKIPPED = "{}: skipped the argument \"{}\": {}";
inline constexpr std::string_view SKIPPED_NOT_A_FOLDER = "not a folder path";
inline constexpr std::string_view SKIPPED_BEYOND_TWO = "only two folders are compared";

// --- foldmatch-cli. ---

inline constexpr std::string_view CLI_USAGE = R"(Usage: foldmatch-cli [OPTIONS] LEFT RIGHT
  or:  foldmatch-cli --sync left-to-right|right-to-left|both [--mirror] [--dry-run]
                     [OPTIONS] LEFT RIGHT
  or:  foldmatch-cli --commands [LEFT RIGHT]
  or:  foldmatch-cli --history | --undo [ID]

Compares two folder trees and prints a tab-separated report of what differs.
LEFT and RIGHT may be relative to the working folder ("." and ".." too).
Entries are paired by name without regard to letter case or Unicode
normalization (exact byte-for-byte twins first); symbolic links, mount points,
FIFOs, sockets and devices are never followed or listed.

Options:
  --mode quick|content   quick (default): files are equal when their sizes are
                         equal and their modification times lie within 2 s;
                         content: files of equal size are compared byte by byte
  --verify               with quick mode: then read the files it called the
                         same and count those whose bytes differ as different,
                         before the report or --sync uses the verdicts (finds
                         edits that kept the size and the time)
  --ignore TEXT          name patterns to leave out on both sides at every
                         depth, separated by ',' ';' or new lines; '*' matches
                         any run of characters, '?' one character; case does
                         not matter ("*.tmp, Thumbs.db, node_modules")
  --filter LIST          statuses to report, comma-separated from
                         same, different, left, right (default:
                         different,left,right); "all" means all four
  --summary              print one line of the four counts instead of the
                         report
  --html FILE            also write the report of the statuses --filter
                         chooses to FILE as one self-contained web page: both
                         folders and the time in its header, then a table
                         with each status in its colour. FILE is replaced
                         whole, never left half written
  --sync left-to-right|right-to-left|both
                         make the sides match instead of reporting: copy what
                         is missing or different from the chosen side (both:
                         each different file from the newer side, one-sided
                         items to the side that lacks them). Identical items
                         are left alone; files it replaces go to the Trash
                         first. --filter chooses the statuses to act on
                         (default different,left,right). Prints the plan, one
                         line per action, then its counts, and carries it out
                         with a progress line on a terminal
  --mirror               with --sync from one side: also move items that exist
                         only on the other side to the Trash
  --dry-run              with --sync: print the plan and change nothing
  --history              list the recent copies, deletes, synchronizations and
                         undos, newest first, one tab-separated line each: id,
                         time, kind, counts, whether it can be undone, left and
                         right folder
  --undo [ID]            take back the action ID (default: the newest that can
                         be): what it made goes to the Trash, what it replaced
                         or removed comes back from the Trash, each only where
                         it is still as the action left it; prints what it did
                         and what it kept. Exit status 0 when all was put back,
                         1 when items were kept as they are, 2 on an error.
                         Undoing an undo does the action again
  --commands             speak the window's command protocol on standard
                         input and output instead: one JSON request per line,
                         {"id": 1, "cmd": "start_compare", "args": {...}},
                         answered by {"id": 1, "ok": ...} or
                         {"id": 1, "error": "..."}; progress arrives as
                         {"event": "compare-progress", "payload": {...}}
                         (and "action-progress" during a copy or delete).
                         LEFT and RIGHT, if given, are the launch pair that
                         take_launch_pair hands out. Ends at end of input,
                         or on SIGINT, SIGTERM or SIGHUP once a running copy,
                         delete or synchronization has stopped and answered.
  -h, --help             show this help
  --version              show the version

Report: a header line, then one line per file, file-versus-folder item,
one-sided folder and unreadable folder, with six tab-separated fields: Status,
Path, Left size, Left modified, Right size, Right modified. An item that could
not be read gets a seventh field that says which side and why ("The left
folder could not be read: Permission denied"). A tab or line break inside a
name is written as U+FFFD, so no line gains or loses a field.

Exit status: 0 when the filter shows no differences (with --sync: after it;
with --dry-run: already), 1 when it does, 2 on an error (the message goes to standard error, after "foldmatch-cli: "), 130
when stopped with Ctrl+C (SIGINT), 143 by SIGTERM, 129 by SIGHUP (the
terminal closed); a synchronization stops between two files. While standard
error is a terminal, progress is shown there.
)";
// {} = the six counts of a synchronization's plan.
inline constexpr std::string_view CLI_SYNC_COUNTS = "{} to copy, {} to replace, {} to remove, {} to write, {} same, {} skipped";
// {} = items done and in all, bytes done and in all, then the current path.
inline constexpr std::string_view CLI_SYNC_PROGRESS = "{}/{} items, {} of {}  {}";
inline constexpr std::string_view CLI_BAD_SYNC = "--sync takes left-to-right, right-to-left or both";
inline constexpr std::string_view CLI_SYNC_ONLY = "{} needs --sync";
inline constexpr std::string_view CLI_MIRROR_BOTH = "--mirror goes with --sync left-to-right or right-to-left, not both";
inline constexpr std::string_view CLI_SYNC_ALONE = "--sync cannot be used with --commands or --summary";
inline constexpr std::string_view CLI_HTML_ALONE = "--html goes with a comparison of two folders, not with --sync or --commands";
inline constexpr std::string_view SYNC_STOPPED = "Synchronization stopped; some items may already be done.";
inline constexpr std::string_view CLI_NO_TRASH
    = "a file to replace or an item to remove lies on a volume without a trash; nothing was changed";
inline constexpr std::string_view CLI_UNDO_ALONE = "--history and --undo take no folders and no other options";
// {} = created, replaced and trashed items of one action.
inline constexpr std::string_view CLI_HISTORY_COUNTS = "{} created, {} replaced, {} trashed";
// {} = the kind's name ("copy", "synchronization"...), the action's id, the items put back.
inline constexpr std::string_view CLI_UNDID = "Undid the {} {}: {} item(s) put back.";
// {} = how many, then the kind's name (the one-item texts: the kind's name only).
inline constexpr std::string_view UNDO_KEPT_CHANGED_ONE = "1 item was changed since the {} and was kept as it is";
inline constexpr std::string_view UNDO_KEPT_CHANGED = "{} items were changed since the {} and were kept as they are";
inline constexpr std::string_view UNDO_KEPT_GONE_ONE = "1 item is no longer in the trash and was not put back";
inline constexpr std::string_view UNDO_KEPT_GONE = "{} items are no longer in the trash and were not put back";
inline constexpr std::string_view UNDO_KEPT_TAKEN_ONE = "1 item was not put back: another item has its name";
inline constexpr std::string_view UNDO_KEPT_TAKEN = "{} items were not put back: other items have their names";
inline constexpr std::string_view CLI_TRY_HELP = "Try 'foldmatch-cli --help'.";
inline constexpr std::string_view CLI_UNKNOWN_OPTION = "unknown option {}";
inline constexpr std::string_view CLI_NEEDS_VALUE = "{} needs a value";
inline constexpr std::string_view CLI_BAD_MODE = "--mode takes quick or content";
inline constexpr std::string_view CLI_BAD_FILTER = "--filter takes a comma-separated list of same, different, left, right";
inline constexpr std::string_view CLI_TWO_FOLDERS = "expected two folders, LEFT and RIGHT";
inline constexpr std::string_view CLI_CANNOT_WRITE = "cannot write the report";
inline constexpr std::string_view RECENT_CANNOT_WRITE = "cannot write the list of recent comparisons";
// {} = the four counts.
inline constexpr std::string_view CLI_SUMMARY = "{} same, {} different, {} only left, {} only right";
// {} = entries, the bytes read (with their unit), then the current path.
inline constexpr std::string_view CLI_PROGRESS = "{} items, {} read  {}";

// {} = pairs checked, pairs to check, the bytes read (with their unit).
inline constexpr std::string_view CLI_VERIFY_PROGRESS = "checking contents: {} of {} files, {} read";
inline constexpr std::string_view CLI_VERIFY_QUICK = "--verify checks a quick comparison; content mode reads every file already";
inline constexpr std::string_view CLI_VERIFY_COMMANDS = "--verify does not go with --commands";

// --- The window program. ---

// The manual page is made from this text (help2man), so it is written for both.
inline constexpr std::string_view WINDOW_USAGE = R"(Usage: foldmatch [LEFT [RIGHT]]

Opens the Foldmatch window, which compares two folder trees and shows what
differs between them: by size and date (quick) or by every byte (content),
with optional name patterns to leave out. Entries are paired by name without
regard to letter case or Unicode normalization; symbolic links, mount points,
FIFOs, sockets and devices are never followed or listed. From the window the
selection can be copied to the other side, moved to the Trash or deleted,
put on the clipboard, or opened in the file manager.

LEFT and RIGHT are the first two arguments that name folders: the window
fills them in and compares them at once when both are given; one folder
fills the left field. They may be relative to the working folder; "~" and
"~/..." stand for the home folder. Every other argument is skipped, with a
line on standard error that names it.

Options:
  --automation           let WebKitWebDriver drive the window (for tests)
  --recent               list the last 10 comparisons made in the window,
                         newest first, one tab-separated line each: local
                         time, mode, ignore patterns, left and right folder;
                         then exit
  -h, --help             show this help and exit
  --version              show the version and exit

Ctrl+Q and Ctrl+W close the window; SIGTERM, SIGINT and SIGHUP end the
program at once, abandoning a comparison that still runs. A copy, delete or
synchronization that still runs when the window is closed or one of these
signals comes is stopped at its next safe point first, as Stop does.

Exit status: 0 when the window was closed or the program ended on one of
these signals, 1 when no window could be opened, 2 when --recent could not
write its list.
)";

}
