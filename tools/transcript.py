#!/usr/bin/env python3
"""Records what foldmatch-cli answers to a fixed conversation, so that two builds can be compared byte for byte.

    tools/transcript.py BUILD/foldmatch-cli OUT.txt [--corpus-tool BUILD/foldmatch-make-corpus]

It builds a scratch tree in a fresh temporary folder (every time and name fixed), talks to `foldmatch-cli --commands`
one request at a time (every command, both modes, filters, paging, a refresh, a copy and deletes, sync dry
runs and a run, bad requests), then runs the report mode with several option sets and bad arguments. Progress events are left
out (their counts depend on timing); times that the run itself sets (a folder changed by a copy) read
"<now>". Two builds that behave the same write the same file.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

SCRATCH = None  # a fresh folder per run, shown as $SCRATCH
OLD = 1_600_000_000  # 2020-09-13, every planted time is near it
NOW_MS = 1_700_000_000_000  # any time past this was set by the run


def write(path, data, mtime):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def plant(root):
    """Two trees with every kind of difference the comparison tells apart."""
    left, right = os.path.join(root, "left"), os.path.join(root, "right")
    for side in (left, right):
        os.makedirs(side)
    both = {
        "same.txt": (b"same\n", b"same\n", 0, 0),
        "docs/readme.md": (b"# read me\n", b"# read me\n", 0, 0),
        "docs/changed.md": (b"left words\n", b"right words\n", 0, 100),  # size and time differ
        "docs/sametime.bin": (b"aaaa", b"aaab", 0, 0),  # same size and time, other bytes
        "docs/near.txt": (b"near", b"near", 0, 1),  # within 2 s
        "docs/far.txt": (b"far!", b"far!", 0, 3),  # 3 s apart, same bytes
        "deep/a/b/c/d/leaf.txt": (b"leaf", b"leaf", 0, 0),
        "deep/a/b/c/d/other.txt": (b"x" * 70000, b"x" * 69999 + b"y", 0, 0),
        "empty.txt": (b"", b"", 0, 0),
        "Case.TXT": (b"case", b"case", 0, 0),
        "build/out.tmp": (b"tmp", b"tmp2", 0, 5),
    }
    for rel, (l, r, lt, rt) in both.items():
        write(os.path.join(left, rel), l, OLD + lt)
        write(os.path.join(right, rel), r, OLD + rt)
    only_left = {"onlyleft.txt": b"L", "docs/left-only/one.txt": b"1", "docs/left-only/two.txt": b"22"}
    only_right = {"onlyright.txt": b"R", "deep/a/right-only.txt": b"rr", "Thumbs.db": b"thumb"}
    for rel, data in only_left.items():
        write(os.path.join(left, rel), data, OLD + 10)
    for rel, data in only_right.items():
        write(os.path.join(right, rel), data, OLD + 20)
    # A file against a folder, and a name that differs only in case or composition.
    write(os.path.join(left, "clash"), b"file", OLD)
    write(os.path.join(right, "clash", "inner.txt"), b"inner", OLD)
    write(os.path.join(right, "case.txt"), b"case", OLD)
    nfc = unicodedata.normalize("NFC", "café.txt")
    nfd = unicodedata.normalize("NFD", "café.txt")
    write(os.path.join(left, nfc), b"cafe", OLD)
    write(os.path.join(right, nfd), b"cafe", OLD)
    write(os.path.join(left, "bytes", "bad-\udcff.txt".encode("utf-8", "surrogateescape").decode("utf-8", "surrogateescape")), b"b", OLD)
    # A folder past one page of children.
    for i in range(5200):
        name = "f%05d.txt" % i
        write(os.path.join(left, "many", name), b"m", OLD)
        if i % 7:
            write(os.path.join(right, "many", name), b"m" if i % 11 else b"n", OLD)
    # Links are left out of the comparison.
    os.symlink("same.txt", os.path.join(left, "link-to-same"))
    os.symlink("/nonexistent", os.path.join(right, "dangling"))
    # Scratch files the actions will work on.
    write(os.path.join(left, "work", "copy-me.txt"), b"copy me", OLD)
    write(os.path.join(left, "work", "tree", "x.txt"), b"x", OLD)
    write(os.path.join(right, "work", "replace-me.txt"), b"old", OLD)
    write(os.path.join(left, "work", "replace-me.txt"), b"new!", OLD + 50)
    write(os.path.join(right, "work", "trash-me.txt"), b"trash", OLD)
    write(os.path.join(right, "work", "gone", "g.txt"), b"g", OLD)
    # What a synchronization works on.
    write(os.path.join(left, "sync", "new", "n.txt"), b"new", OLD)
    write(os.path.join(left, "sync", "newer-left.txt"), b"left newer", OLD + 60)
    write(os.path.join(right, "sync", "newer-left.txt"), b"right", OLD)
    write(os.path.join(left, "sync", "same.txt"), b"same", OLD)
    write(os.path.join(right, "sync", "same.txt"), b"same", OLD)
    write(os.path.join(right, "sync", "extra.txt"), b"extra", OLD)
    # Folder times last, as filling them changed them.
    for side in (left, right):
        for dirpath, dirnames, _ in os.walk(side, topdown=False):
            os.utime(dirpath, (OLD + 1000, OLD + 1000))
    return left, right


NOW_TEXT = re.compile(r"20[2-9][0-9]-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")


def scrub(line):
    def ms(m):
        return '"modified":"<now>"' if int(m.group(1)) > NOW_MS else m.group(0)

    line = re.sub(r'"modified":([0-9]+)', ms, line)
    # Report dates of this run (the planted ones are all in 2020).
    return NOW_TEXT.sub(lambda m: m.group(0) if m.group(0).startswith("2020") else "<now>", line)


class Conversation:
    def __init__(self, cli, env, out, launch):
        self.proc = subprocess.Popen([cli, "--commands", *launch], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, cwd=SCRATCH)
        self.out = out
        self.next_id = 1

    def raw(self, line, expect_answer=True, label=None):
        self.out.append(">> " + (label or line))
        self.proc.stdin.write(line.encode("utf-8", "surrogateescape") + b"\n")
        self.proc.stdin.flush()
        if not expect_answer:
            return None
        while True:
            got = self.proc.stdout.readline()
            if not got:
                self.out.append("<< (end of output)")
                return None
            text = got.decode("utf-8", "surrogateescape").rstrip("\n")
            if text.startswith('{"event":'):
                continue
            self.out.append("<< " + scrub(text))
            return json.loads(text)

    def call(self, cmd, args=None, **kw):
        request = {"id": self.next_id, "cmd": cmd}
        if args is not None:
            request["args"] = args
        self.next_id += 1
        return self.raw(json.dumps(request, ensure_ascii=False), **kw)

    def close(self):
        self.proc.stdin.close()
        rest = self.proc.stdout.read().decode("utf-8", "surrogateescape")
        for text in rest.splitlines():
            if not text.startswith('{"event":'):
                self.out.append("<< " + scrub(text))
        err = self.proc.stderr.read().decode("utf-8", "surrogateescape")
        self.out.append("stderr: " + err.rstrip("\n"))
        self.out.append("exit: %d" % self.proc.wait())


def find(conv, generation, rel, filter=15):
    """The id of the item at `rel` (walks the children pages the way the page does)."""
    parent, path = 0, ""
    for part in rel.split("/"):
        path = part if not path else path + "/" + part
        offset, found = 0, None
        while found is None:
            request = {"generation": generation, "id": parent, "filter": filter, "offset": offset}
            answer = conv.call("children", request)["ok"]
            found = next((i["id"] for i in answer["items"] if i["relPath"] == path), None)
            if found is None and answer["moreCount"] == 0:
                raise SystemExit("not found: " + rel)
            offset += len(answer["items"])
        parent = found
    return parent


def conversation(cli, env, left, right, out):
    conv = Conversation(cli, env, out, ["left", "right"])
    conv.call("app_info")
    conv.call("take_launch_pair")
    conv.call("take_launch_pair")
    conv.call("cancel_compare")
    conv.call("cancel_action")
    # Bad requests, before and after a comparison exists.
    conv.raw("not json")
    conv.raw("[1,2]")
    conv.raw('{"id":77}')
    conv.raw('{"id":78,"cmd":5}')
    conv.raw('{"id":79,"cmd":"children","args":' + "[" * 70 + "]" * 70 + "}")
    conv.call("no_such_command")
    conv.call("children", {"generation": 1, "id": 0, "filter": 15})
    conv.call("children", [1])
    conv.call("children", "text")
    conv.call("start_compare", {"left": left})
    conv.call("start_compare", {"left": left, "right": right, "mode": "fast", "ignore": ""})
    conv.call("start_compare", {"left": "relative/path", "right": right, "mode": "quick", "ignore": ""})
    conv.call("start_compare", {"left": left, "right": left, "mode": "quick", "ignore": ""})
    conv.call("start_compare", {"left": left, "right": left + "/docs", "mode": "quick", "ignore": ""})
    conv.call("start_compare", {"left": left + "/same.txt", "right": right, "mode": "quick", "ignore": ""})
    conv.call("start_compare", {"left": left + "/missing", "right": right, "mode": "quick", "ignore": ""})
    conv.call("start_compare", {"left": "  '" + left + "'  ", "right": right, "mode": "quick", "ignore": 5})

    quick = conv.call("start_compare", {"left": left, "right": right, "mode": "quick", "ignore": ""})["ok"]["generation"]
    for flt in (15, 14, 1, 2, 4, 8, 0, 255):
        conv.call("children", {"generation": quick, "id": 0, "filter": flt})
    for bad in ({"generation": quick, "id": 0, "filter": 256}, {"generation": quick, "id": -1, "filter": 15},
                {"generation": quick, "id": 999999, "filter": 15}, {"generation": quick + 5, "id": 0, "filter": 15},
                {"generation": "1", "id": 0, "filter": 15}, {"generation": quick, "filter": 15},
                {"generation": quick, "id": 0, "filter": 15, "offset": -3},
                {"generation": quick, "id": 0, "filter": 15, "offset": 1.5},
                {"generation": quick, "id": 0, "filter": 15, "offset": None}):
        conv.call("children", bad)
    many = find(conv, quick, "many")
    for offset in (0, 5000, 5200, 99999):
        conv.call("children", {"generation": quick, "id": many, "filter": 15, "offset": offset})
    conv.call("children", {"generation": quick, "id": many, "filter": 2, "offset": 0})
    deep = find(conv, quick, "deep/a/b/c/d")
    conv.call("children", {"generation": quick, "id": deep, "filter": 15})
    for flt in (15, 14, 1, 0):
        conv.call("report", {"generation": quick, "filter": flt})
    conv.call("report", {"generation": quick})

    content = conv.call("start_compare", {"left": left, "right": right, "mode": "content",
                                          "ignore": "*.tmp; Thumbs.db, many"})["ok"]["generation"]
    conv.call("children", {"generation": content, "id": 0, "filter": 15})
    conv.call("children", {"generation": quick, "id": 0, "filter": 15})  # now stale
    conv.call("report", {"generation": content, "filter": 15})
    docs = find(conv, content, "docs")
    conv.call("children", {"generation": content, "id": docs, "filter": 15})

    # A refresh after a change on disk.
    with open(os.path.join(right, "docs", "readme.md"), "ab") as f:
        f.write(b"more\n")
    os.utime(os.path.join(right, "docs", "readme.md"), (OLD + 500, OLD + 500))
    conv.call("refresh_folders", {"generation": content, "ids": [docs]})
    conv.call("children", {"generation": content, "id": docs, "filter": 15})
    conv.call("refresh_folders", {"generation": content, "ids": []})
    conv.call("refresh_folders", {"generation": content, "ids": [999999]})
    conv.call("refresh_folders", {"generation": content + 1, "ids": [docs]})

    # The file actions on the work folder.
    gen = conv.call("start_compare", {"left": left, "right": right, "mode": "quick", "ignore": ""})["ok"]["generation"]
    work = find(conv, gen, "work")
    conv.call("children", {"generation": gen, "id": work, "filter": 15})
    copy_me = find(conv, gen, "work/copy-me.txt")
    tree = find(conv, gen, "work/tree")
    replace = find(conv, gen, "work/replace-me.txt")
    trash = find(conv, gen, "work/trash-me.txt")
    gone = find(conv, gen, "work/gone")
    conv.call("copy_across", {"generation": gen, "ids": [copy_me, tree, replace], "from": "left"})
    conv.call("children", {"generation": gen, "id": work, "filter": 15})
    # The copy compared the work folder again, which numbered its items anew.
    trash = find(conv, gen, "work/trash-me.txt")
    gone = find(conv, gen, "work/gone")
    conv.call("copy_across", {"generation": gen, "ids": [trash], "from": "left"})
    conv.call("copy_across", {"generation": gen, "ids": [copy_me], "from": "up"})
    conv.call("copy_across", {"generation": gen + 1, "ids": [copy_me], "from": "left"})
    conv.call("no_trash_items", {"generation": gen, "ids": [trash, gone], "side": "right"})
    conv.call("delete_items", {"generation": gen, "ids": [trash], "side": "right", "permanent": False})
    conv.call("delete_items", {"generation": gen, "ids": [trash], "side": "right", "permanent": False})
    gone = find(conv, gen, "work/gone")
    conv.call("delete_items", {"generation": gen, "ids": [gone], "side": "right", "permanent": True})
    conv.call("delete_items", {"generation": gen, "ids": [gone], "side": "middle", "permanent": True})
    conv.call("delete_items", {"generation": gen, "ids": [gone], "side": "right"})
    conv.call("children", {"generation": gen, "id": work, "filter": 15})
    sync = find(conv, gen, "sync")
    conv.call("sync", {"generation": gen, "ids": [sync], "from": "left", "mirror": True, "dryRun": True})
    conv.call("sync", {"generation": gen, "ids": [sync], "from": "newer", "dryRun": True})
    conv.call("sync", {"generation": gen, "ids": [sync], "from": "right", "filter": 8, "dryRun": True})
    conv.call("sync", {"generation": gen, "ids": [sync], "from": "newer", "mirror": True})
    conv.call("sync", {"generation": gen, "ids": [sync], "from": "sideways"})
    conv.call("sync", {"generation": gen + 1, "ids": [sync], "from": "left", "dryRun": True})
    conv.call("sync", {"generation": gen, "ids": [sync], "from": "left", "mirror": True})
    conv.call("children", {"generation": gen, "id": find(conv, gen, "sync"), "filter": 15})
    conv.call("sync", {"generation": gen, "ids": [find(conv, gen, "sync")], "from": "left", "mirror": True})
    copy_me = find(conv, gen, "work/copy-me.txt")
    conv.call("clipboard_items", {"generation": gen, "ids": [copy_me], "side": "left", "cut": False})
    conv.call("clipboard_text", {"text": "a\tb"})
    conv.call("clipboard_text", {})
    conv.call("pick_folder", {"side": "left", "current": None})
    conv.call("reveal", {"generation": gen, "id": 999999, "side": "left"})
    conv.call("reveal", {"generation": gen, "id": trash, "side": "right"})
    conv.call("properties", {"generation": gen, "id": trash, "side": "right"})
    conv.call("reveal", {"generation": gen, "id": copy_me, "side": "right"})
    conv.call("properties", {"generation": gen, "id": copy_me, "side": "left"})
    conv.call("report", {"generation": gen, "filter": 15})
    conv.close()


def report_mode(cli, env, left, right, out):
    runs = [
        [left, right],
        ["--filter", "all", left, right],
        ["--filter", "same,left", left, right],
        ["--summary", left, right],
        ["--mode", "content", "--ignore", "*.tmp; Thumbs.db, many", "--filter", "all", left, right],
        ["--mode", "content", "--summary", left, right],
        ["--", left, right],
        [],
        [left],
        ["--mode", "slow", left, right],
        ["--filter", "purple", left, right],
        [left, left],
        [left, left + "/docs"],
        [left + "/missing", right],
        ["--bogus", left, right],
        ["--version"],
        ["--sync", "left-to-right", "--mirror", "--dry-run", left, right],
        ["--sync", "both", "--dry-run", "--filter", "different", left, right],
        ["--sync", "both", "--mirror", left, right],
        ["--dry-run", left, right],
    ]
    corpus = os.path.join(SCRATCH, "corpus")
    if os.path.isdir(corpus):
        runs += [["--filter", "all", corpus + "/left", corpus + "/right"],
                 ["--mode", "content", "--summary", corpus + "/left", corpus + "/right"]]
    for args in runs:
        shown = [a.replace(SCRATCH, "$SCRATCH") for a in args]
        out.append("$ foldmatch-cli " + " ".join(shown))
        done = subprocess.run([cli, *args], capture_output=True, env=env, cwd=SCRATCH)
        for stream, name in ((done.stdout, "stdout"), (done.stderr, "stderr")):
            text = stream.decode("utf-8", "surrogateescape")
            out.append("%s (%d lines):" % (name, text.count("\n")))
            out.extend(scrub(line) for line in text.splitlines())
        out.append("exit: %d" % done.returncode)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    cli, out_path = os.path.abspath(sys.argv[1]), sys.argv[2]
    corpus_tool = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--corpus-tool" else None
    global SCRATCH
    SCRATCH = tempfile.mkdtemp(prefix="foldmatch-transcript-")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": SCRATCH + "/home", "TZ": "UTC",
           "LANG": "C.UTF-8", "XDG_DATA_HOME": SCRATCH + "/home/.local/share",
           "XDG_STATE_HOME": SCRATCH + "/home/.local/state",
           "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + SCRATCH + "/no-bus"}
    os.makedirs(env["XDG_DATA_HOME"])
    left, right = plant(SCRATCH)
    os.symlink(left, os.path.join(SCRATCH, "left-link"))
    if corpus_tool:
        subprocess.run([corpus_tool, "--files", "20000", "--out", os.path.join(SCRATCH, "corpus")], check=True,
                       capture_output=True)
    out = []
    report_mode(cli, env, left, right, out)
    conversation(cli, env, left, right, out)
    # What the actions left on disk, and in the trash.
    for dirpath, dirnames, filenames in sorted(os.walk(SCRATCH + "/right/work")):
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                out.append("disk: %s %r" % (path.replace(SCRATCH, "$SCRATCH"), f.read()))
    trash = env["XDG_DATA_HOME"] + "/Trash/files"
    out.append("trash: %s" % sorted(os.listdir(trash)) if os.path.isdir(trash) else "trash: none")
    text = "\n".join(line.replace(SCRATCH, "$SCRATCH") for line in out) + "\n"
    with open(out_path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text)
    shutil.rmtree(SCRATCH, ignore_errors=True)


if __name__ == "__main__":
    main()
