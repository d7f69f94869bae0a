#!/usr/bin/env python3
"""Kill -9 trials of the game's saves.

Each trial starts the headless game on a game directory whose pair of files
is known: slot 1 is a computer player named "computer" with a count of G
defeats against slot 2. The run gives slot 1 a new name ("genG", which clears
its counts), then quits, saving both files. The process is killed with
SIGKILL at a random moment of the whole run ("random"), at a random moment
of the save, within 20 ms of its first new file appearing ("saving"), or
just after that file appears ("temp"). Then:

- half file: the settings or the chart file in place is not whole;
- mismatched pair: after the next start (which completes or discards an
  interrupted save), the name is new and the count old, or the other way;
- blocked save: that next start, quitting at once, cannot save.

Usage: killtrials.py STACKLE SHIPPED_DIR [TRIALS_PER_KIND]
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

KEYS = "1000 Enter\n1500 C\n1600 type gen{g}\n1800 Enter\n1900 Enter\n2200 Esc\n2600 Esc\n"


def crlf_lines(data):
    return data.split(b"\r\n")


def prepare(game, shipped, g):
    for name in os.listdir(shipped):
        src = os.path.join(shipped, name)
        if os.path.isfile(src):
            shutil.copyfile(src, os.path.join(game, name))
    lines = crlf_lines(open(os.path.join(shipped, "stackle.set"), "rb").read())
    lines[11] = b"computer"
    with open(os.path.join(game, "stackle.set"), "wb") as f:
        f.write(b"\r\n".join(lines))
    chart = bytearray(800)
    chart[2 * 1] = g & 0xFF  # defeats[0][1]
    chart[2 * 1 + 1] = g >> 8
    with open(os.path.join(game, "stackle.dat"), "wb") as f:
        f.write(chart)


def state(game):
    """(name of slot 1, count) or None when a file is not whole."""
    try:
        s = open(os.path.join(game, "stackle.set"), "rb").read()
        d = open(os.path.join(game, "stackle.dat"), "rb").read()
    except OSError:
        return None
    lines = crlf_lines(s)
    if len(lines) != 52 or lines[51] != b"" or len(d) != 800:
        return None
    if any(len(lines[i]) != 14 for i in range(31, 51)):
        return None
    return lines[11].decode("latin-1"), d[2] | (d[3] << 8)


def save_started(game):
    return any(n.startswith(".stackle-tmp-") for n in os.listdir(game))


def run(stackle, game, keys, kill_mode, rng, length=0.3):
    keyfile = os.path.join(game, "..", "trial.keys")
    with open(keyfile, "w") as f:
        f.write(keys)
    p = subprocess.Popen([stackle, "--headless", "--deny-buffers", "music,speech", "--game-dir", game,
                          "--keys", keyfile, "--run-for", "20000"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if kill_mode == "random":
        time.sleep(rng.uniform(0, length))
        p.send_signal(signal.SIGKILL)
    elif kill_mode in ("temp", "saving"):
        delay = 0 if kill_mode == "temp" else rng.uniform(0, 0.02)
        deadline = time.time() + 10
        while time.time() < deadline and p.poll() is None:
            if save_started(game):
                if delay:
                    time.sleep(delay)
                p.send_signal(signal.SIGKILL)
                break
    out, err = p.communicate()
    return p.returncode, out.decode(errors="replace")


def main():
    stackle, shipped = sys.argv[1], sys.argv[2]
    per_kind = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    rng = random.Random(1)
    base = tempfile.mkdtemp(prefix="stackle-killtrials-")
    counts = {}
    try:
        # How long a whole run takes here, so that random kills cover it all.
        game = os.path.join(base, "game")
        os.mkdir(game)
        prepare(game, shipped, 1)
        began = time.time()
        run(stackle, game, KEYS.format(g=1), None, rng)
        length = (time.time() - began) * 1.1
        shutil.rmtree(game)
        print("a whole run takes %.0f ms" % (length / 1.1 * 1000))
        for kind in ("random", "saving", "temp"):
            c = counts[kind] = dict(trials=0, killed=0, killed_in_save=0, old_pair=0, new_pair=0, half_file=0,
                                    mismatched_pair=0, blocked_save=0, left_over=0)
            for t in range(per_kind):
                g = 1000 + t
                game = os.path.join(base, "game")
                shutil.rmtree(game, ignore_errors=True)
                os.mkdir(game)
                prepare(game, shipped, g)
                status, _ = run(stackle, game, KEYS.format(g=g), kind, rng, length)
                c["trials"] += 1
                if status == -signal.SIGKILL:
                    c["killed"] += 1
                    # New files or a journal left: the kill cut a save short.
                    if any(n.startswith(".stackle-") for n in os.listdir(game)):
                        c["killed_in_save"] += 1
                if state(game) is None:
                    c["half_file"] += 1
                # The next start finishes what the kill cut short, then quits
                # at once, saving.
                status, out = run(stackle, game, "500 Esc\n", None, rng)
                after = state(game)
                if status != 0 or "Cannot save" in out:
                    c["blocked_save"] += 1
                if after is None:
                    c["half_file"] += 1
                elif after == ("computer", g):
                    c["old_pair"] += 1
                elif after == ("gen%d" % g, 0):
                    c["new_pair"] += 1
                else:
                    c["mismatched_pair"] += 1
                if any(n.startswith(".stackle-") or ".tmp-" in n for n in os.listdir(game)):
                    c["left_over"] += 1
    finally:
        shutil.rmtree(base, ignore_errors=True)
    bad = 0
    for kind, c in counts.items():
        print("%-6s " % kind + " ".join("%s=%d" % kv for kv in c.items()))
        bad += c["half_file"] + c["mismatched_pair"] + c["blocked_save"] + c["left_over"]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
