// The sentences the page shows, in English: toasts, status lines, questions, and the views' messages.
// Values arrive already formatted (counts with their separators, "3 items"); the modules that use these
// choose which sentence fits. A text that names a desktop thing (the trash, the file manager) is the
// platform's and lives in words.ts instead; another language would be a second table of this shape.

export const TEXTS = {
  // The comparison.
  chooseFoldersFirst: "Choose a left and a right folder first.",
  comparisonStopped: "Comparison stopped.",
  busy: "Foldmatch is still busy with another task.",
  stale: "The list is out of date. Press F5 to compare again.",
  diffStale: "The comparison changed meanwhile: compare again to see these files.",

  // The status line.
  pickFolders: "Pick two folders to compare.",
  comparing: "Comparing…",
  comparingWith: (counts: string) => `Comparing… ${counts}`,
  /** Said first while the form's fields differ from those of the comparison shown; names the button as it reads. */
  earlierFolders: (button: string) => `The list shows the earlier folders — press ${button} to update it`,
  selectedCount: (count: string) => `${count} selected`,
  rootsTitle: (left: string, right: string) => `Left: ${left}\nRight: ${right}`,
  otherSideHint: (side: string, key: string, other: string) =>
    `Nothing selected exists on the ${side} — ${key} acts on the ${other}`,
  noDifferences: (same: string) => `No differences · ${same} identical`,
  checkingContents: (checked: string, total: string) => `Checking contents… ${checked} of ${total}`,
  contentsChecked: (changed: string) => `Contents checked: ${changed} more different`,
  contentsCheckStopped: (checked: string, total: string) => `Contents check stopped at ${checked} of ${total}`,
  sharedTime: (files: string, total: string, time: string) =>
    `${files} of ${total} files that look the same share one modification time (${time}), as unpacked archives do: quick mode cannot see an edit that keeps the size. Compare by content to be sure.`,

  // The toolbar and the item menu.
  copyAcrossRight: "Copy →",
  copyAcrossLeft: "← Copy",
  copyAcrossTitle: (side: string, other: string) => `Copy the selection from the ${side} to the ${other} side (F6)`,
  deleteSide: (side: string) => `Delete ${side}`,
  stop: "Stop",
  compareAgain: "Compare again",
  compare: "Compare",
  copyToSide: (side: string) => `Copy to ${side}`,

  // The central area's views.
  startTitle: "Compare two folders",
  startLead: "Foldmatch lists every file and folder that is new, missing or changed — then copy, move or delete right from the list.",
  startPaneTitle: (side: "left" | "right") => (side === "left" ? "Left folder" : "Right folder"),
  startPaneChange: "Click to change",
  startPaneChoose: "Click to choose, or drop a folder here",
  treeLabel: "Folder differences",
  starting: "Starting…",
  progressCounts: (items: string, bytes: string) => `${items} items · ${bytes} read`,
  progressAnnounce: (counts: string) => `Comparing: ${counts}`,
  foldersMatch: "The folders match",
  identicalItems: (count: string, one: boolean, bytes: string) => `${count} identical ${one ? "item" : "items"} · ${bytes}`,
  nothingMatchesFilter: "Nothing matches the filter",
  noNameMatches: (find: string) => `No name matches “${find}” under the filter`,
  endFind: "Press Escape in the find field to see the whole tree again.",
  turnOnFilters: (count: string) => `Turn on more of the filters above to see the ${count} differences.`,
  moreNotShown: (count: string, one: boolean) => `${count} more ${one ? "item" : "items"} not shown`,
  showMore: (count: string) => `Show ${count} more`,
  spelledOtherwise: "Spelled otherwise on each side",
  spellingLeft: (name: string) => `Left: ${name}`,
  spellingRight: (name: string) => `Right: ${name}`,
  spellingUnicodeForm: "The same letters, stored in another Unicode form",

  // File actions.
  cannotBeUndone: "This cannot be undone.",
  deletePermanently: "Delete permanently",
  deletePermanentQuestion: (items: string, side: string) => `Delete ${items} on the ${side} permanently?`,
  inFolder: (root: string) => `In ${root}:`,
  intoFolder: (root: string) => `Into ${root}:`,
  copyQuestion: (items: string, from: string, to: string) => `Copy ${items} from ${from} to ${to}?`,
  nothingReplaced: "Nothing on the other side will be replaced.",
  otherKindNote: (count: string, one: boolean, to: string, trash: string) =>
    one
      ? `A file faces a folder of the same name: the one on the ${to} goes to the ${trash} whole, and the copy takes its place.`
      : `${count} files face a folder of the same name (or the other way): the ones on the ${to} go to the ${trash} whole, and the copies take their places.`,
  unwritableHeading: "Cannot be written:",
  andMore: (count: string) => `… and ${count} more`,
  copying: (items: string, to: string) => `Copying ${items} to the ${to}…`,
  deleting: (items: string) => `Deleting ${items}…`,
  copied: (items: string, to: string) => `${items} copied to the ${to}.`,
  deleted: (items: string, side: string) => `${items} deleted on the ${side}.`,
  fromSide: (items: string, side: string) => `${items} from the ${side}`,
  skipped: (count: string) => ` ${count} skipped.`,
  reportNotText: "The report is not text.",
  reportFailed: (message: string) => `The report could not be copied: ${message}`,
  reportSaved: (path: string) => `Report saved to ${path}.`,
  repaired: (first: string, more: string) =>
    `A file action was cut off before it ended. Foldmatch repaired what it left: ${first}${more}.`,
  repairedMore: (count: string) => `; and ${count} more`,
  clipboardMissing: "The clipboard is not available.",

  // Undo.
  undo: "Undo",
  undoTitle: (kind: string) => `Undo the ${kind}`,
  /** The kinds of action as a sentence names them after "the". */
  kindNames: {
    copy: "copy",
    delete: "delete",
    "delete-permanently": "permanent delete",
    sync: "synchronization",
    undo: "undo",
  } as Readonly<Record<string, string>>,
  someAction: "action",
  undoing: (kind: string) => `Undoing the ${kind}…`,
  undoingLast: "Undoing the last action…",
  undid: (kind: string, items: string) => `Undid the ${kind}: ${items} put back.`,
  keptChanged: (items: string, one: boolean, kind: string) =>
    one
      ? `${items} was changed since the ${kind} and was kept as it is.`
      : `${items} were changed since the ${kind} and were kept as they are.`,
  keptGoneFromTrash: (items: string, one: boolean, trash: string) =>
    one ? `${items} is no longer in the ${trash}.` : `${items} are no longer in the ${trash}.`,
  keptNameTaken: (items: string, one: boolean) =>
    one
      ? `${items} was not put back: another item has taken its name.`
      : `${items} were not put back: other items have taken their names.`,
  interrupted: (kind: string) =>
    `The ${kind} that ran when Foldmatch last stopped was cut off before it ended. Undo takes back what it did.`,
  interruptedMore: (count: string) => ` Recent actions lists ${count} more.`,

  // Recent actions.
  historyTitle: "Recent actions",
  historyLoading: "Reading the recent actions…",
  historyEmpty: "No file action has been recorded yet.",
  historyUnreadable: "The answer does not list actions.",
  historyFailed: (message: string) => `The recent actions could not be read: ${message}`,
  historyKinds: {
    copy: "Copy",
    delete: "Delete",
    "delete-permanently": "Delete permanently",
    sync: "Synchronize",
    undo: "Undo",
  } as Readonly<Record<string, string>>,
  historyEnded: {
    stopped: "stopped part way",
    failed: "failed part way",
    recovered: "cut off, then repaired",
    running: "still running",
  } as Readonly<Record<string, string>>,
  historyCreated: (count: string) => `${count} created`,
  historyReplaced: (count: string) => `${count} replaced`,
  historyTrashed: (count: string, trash: string) => `${count} to the ${trash}`,
  historyNothing: "nothing changed",
  historyUndoLabel: (kind: string, time: string) => `Undo the ${kind} of ${time}`,
  undone: "Undone",
  cannotUndo: "Cannot be undone",

  // Synchronization.
  syncDirections: {
    left: "Left → right: make the right like the left",
    right: "Left ← right: make the left like the right",
    newer: "Left ↔ right: each file from the side where it is newer",
  },
  mirrorLabel: (target: string, trash: string) => `Also move items that exist only on the ${target} to the ${trash}`,
  syncWhole: "Synchronize the two folders",
  syncItems: (items: string) => `Synchronize ${items}`,
  scopeWhole: "Both folders",
  scopeSelected: (count: string, one: boolean) => `${count} selected ${one ? "item" : "items"}`,
  scopeNoneSelected: "Selected items (none selected)",
  planNothing: "Nothing to do: the chosen items already match",
  planCopy: (count: string) => `${count} to copy`,
  planReplace: (count: string) => `${count} to replace`,
  planRemove: (count: string, trash: string) => `${count} to the ${trash}`,
  planBytes: (bytes: string) => `${bytes} to write`,
  planSame: (count: string) => `${count} identical left alone`,
  /** A line per kind of skipped item. */
  planSkipped: {
    typeMismatch: (count: string, one: boolean) => `${count} file vs folder ${one ? "item" : "items"} skipped`,
    sameTime: (count: string, one: boolean) =>
      `${count} ${one ? "file" : "files"} with the same time on both sides skipped`,
    unreadable: (count: string, one: boolean) => `${count} ${one ? "file" : "files"} that could not be read skipped`,
    notListed: (count: string, one: boolean) =>
      `${count} ${one ? "item" : "items"} in a folder that could not be listed skipped`,
  },
  /** Why a row is skipped, as its row says it. */
  skipReasons: {
    typeMismatch: "a file on one side, a folder on the other",
    sameTime: "different, but the same time on both sides",
    unreadable: "could not be read",
    notListed: "in a folder that could not be listed",
  },
  planArrow: (from: "left" | "right") => (from === "left" ? "left → right" : "right → left"),
  planCopyAction: (arrow: string | null) => (arrow ? `Copy ${arrow}` : "Copy"),
  planReplaceAction: (arrow: string | null) => (arrow ? `Replace ${arrow}` : "Replace"),
  planRemoveAction: (trash: string, side: "left" | "right" | null) => (side ? `${trash} from the ${side}` : trash),
  planSkipAction: (why: string | null) => (why ? `Skip: ${why}` : "Skip"),
  skippedHeading: "Skipped:",
  synchronizing: (items: string) => `Synchronizing ${items}…`,
  synchronizedCount: (items: string) => `${items} synchronized.`,
  synchronized: (parts: string) => `Synchronized: ${parts}.`,
  syncedCopied: (count: string) => `${count} copied`,
  syncedReplaced: (count: string) => `${count} replaced`,
  syncedRemoved: (count: string, trash: string) => `${count} moved to the ${trash}`,
  planUnreadable: "The plan of the synchronization could not be read.",
  noStatus: "Choose at least one kind of difference to act on.",
  planning: "Working out what to do…",

  // The differences of two files.
  diffBack: "Back to the list (Esc)",
  diffPrevious: "Previous change",
  diffPreviousTitle: "Previous change (P)",
  diffNext: "Next change",
  diffNextTitle: "Next change (N)",
  diffLinesLabel: "Lines of the left and right file",
  tooLarge: "The files are larger than the view's limit of 64 MiB",
  tooLargeIdentical: (limit: string) => `${limit}; they are identical.`,
  tooLargeDiffer: (limit: string, byte: string) => `${limit}; they first differ at byte ${byte}.`,
  filesIdentical: "The files are identical",
  binaryDiffer: (byte: string) => `Binary files differ at byte ${byte}`,
  lineEndsDiffer: (left: string, right: string) => `Only the line ends differ: ${left} on the left, ${right} on the right.`,
  encodingDiffers: (left: string, right: string) =>
    `Only the encoding differs: ${left} on the left, ${right} on the right.`,
  linesSame: (byte: string) => `The lines are the same; the files first differ at byte ${byte}.`,
} as const;

export type Texts = typeof TEXTS;
