#!/usr/bin/env python3
"""Drives `foldmatch-cli.exe --commands` under Wine through its standard streams, as the window's page
would, and checks each answer: the protocol lines, a comparison with its progress and its items (relative
paths joined with a backslash), and the commands this build answers with a rejection instead of acting
(file actions, the differences view, the window's own calls). Fails with the first unexpected line.

Usage: command_mode_check.py WINE CLI_EXE TREE_DIR   (TREE_DIR as made by make_tree.py)"""
import json
import os
import subprocess
import sys

MISSING = "Copying, deleting, Open in Explorer and Properties are not available in the Windows build yet."
NO_DIFF = "The differences view is not available in the Windows build yet."
NO_WINDOW_CLIPBOARD = "The clipboard is busy or unavailable: there is no window in this mode"
NO_WINDOW_PICKER = "The folder picker could not be opened: there is no window in this mode"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Session:
    def __init__(self, wine, exe):
        self.p = subprocess.Popen([wine, exe, "--commands"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 0

    def send(self, cmd, args):
        self.next_id += 1
        line = json.dumps({"id": self.next_id, "cmd": cmd, "args": args}) + "\n"
        self.p.stdin.write(line.encode())
        self.p.stdin.flush()
        return self.next_id

    def answer(self, request_id):
        """The answer line of `request_id`, and the events that came before it."""
        events = []
        while True:
            raw = self.p.stdout.readline()
            if not raw:
                raise SystemExit("command mode ended before answering request %d" % request_id)
            line = json.loads(raw)
            if "event" in line:
                events.append(line)
                continue
            if line.get("id") != request_id:
                raise SystemExit("answer to an unexpected request: %r" % line)
            return line, events

    def ok(self, cmd, args):
        line, events = self.answer(self.send(cmd, args))
        if "ok" not in line:
            raise SystemExit("%s was rejected: %r" % (cmd, line))
        return line["ok"], events

    def rejected(self, cmd, args, text):
        line, _ = self.answer(self.send(cmd, args))
        if line.get("error") != text:
            raise SystemExit("%s answered %r, expected the rejection %r" % (cmd, line, text))

    def close(self):
        self.p.stdin.close()
        code = self.p.wait(timeout=60)
        if code != 0:
            raise SystemExit("command mode exited with %d" % code)


def items(session, generation, item_id=0):
    out = {}
    page, _ = session.ok("children", {"generation": generation, "id": item_id, "filter": 15})
    for item in page["items"]:
        out[item["relPath"]] = item
        if item["hasChildren"]:
            out.update(items(session, generation, item["id"]))
    return out


def main():
    wine, exe, tree = sys.argv[1:4]
    left, right = windows_path(os.path.join(tree, "left")), windows_path(os.path.join(tree, "right"))
    s = Session(wine, exe)
    info, _ = s.ok("app_info", {})
    assert info["name"] == "Foldmatch", info
    pair, _ = s.ok("take_launch_pair", {})
    assert pair == [None, None], pair
    s.rejected("start_compare", {"left": "Data", "right": right, "mode": "quick", "ignore": ""},
               "Enter a full left folder path, for example D:\\Data.")
    root, events = s.ok("start_compare", {"left": left, "right": right, "mode": "content", "ignore": "*.tmp, build"})
    assert root["generation"] == 1, root
    assert all(e["event"] == "compare-progress" for e in events), events
    found = items(s, 1)
    expect = {
        "docs\\content.txt": "different",
        "deep\\a\\b\\c\\leaf.bin": "same",
        "left-folder\\inner\\x.txt": "onlyLeft",
        "thing": "typeMismatch",
        "only-right.txt": "onlyRight",
    }
    for rel, status in expect.items():
        if rel not in found or found[rel]["status"] != status:
            raise SystemExit("%s: expected %s, found %r" % (rel, status, found.get(rel)))
    for ignored in ("notes.tmp", "build", "docs\\draft.TMP", "deep\\a\\scratch.tmp"):
        if ignored in found:
            raise SystemExit("%s should have been ignored" % ignored)
    some = found["docs\\content.txt"]["id"]
    only = found["only-right.txt"]["id"]
    s.rejected("copy_across", {"generation": 1, "ids": [only], "from": "right"}, MISSING)
    s.rejected("copy_check", {"generation": 1, "ids": [only], "from": "right"}, MISSING)
    s.rejected("delete_items", {"generation": 1, "ids": [some], "side": "left", "permanent": True}, MISSING)
    s.rejected("delete_items", {"generation": 1, "ids": [some], "side": "left", "permanent": False}, MISSING)
    s.rejected("no_trash_items", {"generation": 1, "ids": [some], "side": "left"}, MISSING)
    s.rejected("reveal", {"generation": 1, "id": some, "side": "left"}, MISSING)
    s.rejected("properties", {"generation": 1, "id": some, "side": "left"}, MISSING)
    s.rejected("file_diff", {"generation": 1, "id": some}, NO_DIFF)
    s.rejected("clipboard_items", {"generation": 1, "ids": [some], "side": "left", "cut": False}, NO_WINDOW_CLIPBOARD)
    s.rejected("clipboard_text", {"text": "x"}, NO_WINDOW_CLIPBOARD)
    s.rejected("pick_folder", {"side": "left", "current": left}, NO_WINDOW_PICKER)
    # Nothing was copied or deleted.
    assert not os.path.exists(os.path.join(tree, "left", "only-right.txt"))
    assert os.path.exists(os.path.join(tree, "left", "docs", "content.txt"))
    report, _ = s.ok("report", {"generation": 1, "filter": 15})
    assert "docs\\content.txt" in report, report
    refreshed, _ = s.ok("refresh_folders", {"generation": 1, "ids": [0]})
    assert refreshed["summary"] == root["root"]["summary"], (refreshed, root)
    s.close()
    print("command mode: %d items checked, every rejection as expected" % len(found))


if __name__ == "__main__":
    main()
