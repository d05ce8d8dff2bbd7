#!/usr/bin/env python3
"""The time from a typed command to its sound at the sound server, for melodrome-play.

    bench/play_latency.py <build folder> [--periods 256,512] [--runs 8] [--rate 44100]

For each period, a JACK server of its own with the dummy driver (real-time
where the system grants it) plays a silent song; the listener (jack_capture)
records the server's monitor ports. After a random wait, a `stinger ... at now` line is
written to the player's standard input, as a key press reaches it, and the
monotonic clock is read just before. The listener reports the monotonic
clock of the first sound at the server; the difference is the time from the
line to the server. The output latency the player reports is added for the
time to the sound. Prints each run, then the median and the largest of each.
"""
import argparse
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

DOCUMENT = """# Songs
## hush
@tempo 120
@length 4
@layer rest
@jump hush

# Layers
## rest
mute 0 0 4

# Motifs
## ping
0 0 0.5

# Sounds
## mute
sine 1
@volume 0

## blip
square 1
@attack 0.001
@release 0.05
"""

DEVICE = "JACK Audio Connection Kit: system"


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return False


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def one_run(play, capture, work, env, index):
    heard = os.path.join(work, f"heard{index}.f32")
    capture_out = os.path.join(work, f"capture{index}.out")
    play_err = os.path.join(work, f"play{index}.err")
    listener = subprocess.Popen([capture, "record", heard, "system:monitor_1", "system:monitor_2"],
                                stdout=open(capture_out, "w"), env=dict(env, JACK_CAPTURE_CLOCK="1"))
    try:
        if not wait_for(lambda: "ready" in read(capture_out), 10):
            raise RuntimeError("the listener did not connect")
        player = subprocess.Popen([play, os.path.join(work, "hush.track"), "--device", DEVICE],
                                  stdin=subprocess.PIPE, stderr=open(play_err, "w"), env=env)
        if not wait_for(lambda: "Playing" in read(play_err), 10):
            raise RuntimeError("the player did not start: " + read(play_err))
        time.sleep(0.4 + random.random() * 0.1)
        sent = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        player.stdin.write(b"stinger ping blip at now\n")
        player.stdin.flush()
        time.sleep(0.4)
        player.stdin.write(b"quit\n")
        player.stdin.close()
        player.wait(10)
    finally:
        listener.send_signal(signal.SIGTERM)
        listener.wait(10)
    out = read(capture_out)
    first = re.search(r"first sound (-?\d+)", out)
    latency = re.search(r"output latency (\d+) ms", read(play_err))
    if not first or int(first.group(1)) < 0:
        raise RuntimeError("no sound heard: " + out + read(play_err))
    dropouts = re.search(r", (\d+) dropouts\)", read(play_err))
    return ((int(first.group(1)) - sent) / 1e6, int(latency.group(1)) if latency else 0,
            int(dropouts.group(1)) if dropouts else -1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--periods", default="256,512")
    parser.add_argument("--runs", type=int, default=8)
    parser.add_argument("--rate", type=int, default=44100)
    args = parser.parse_args()
    play = os.path.join(args.build, "melodrome-play")
    capture = os.path.join(args.build, "tests", "jack_capture")
    if not os.path.exists(capture):
        capture = os.path.join(args.build, "jack_capture")
    work = tempfile.mkdtemp()
    with open(os.path.join(work, "hush.track"), "w") as f:
        f.write(DOCUMENT)
    for period in [int(p) for p in args.periods.split(",")]:
        server = f"melodrome-latency-{os.getpid()}-{period}"
        env = dict(os.environ, JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1")
        jack_log = open(os.path.join(work, f"jackd{period}.log"), "w")
        jackd = subprocess.Popen(["jackd", "-R", "-P", "70", "-n", server, "-d", "dummy", "-r", str(args.rate), "-p",
                                  str(period), "-m"], stdout=jack_log, stderr=subprocess.STDOUT, env=env)
        try:
            if not wait_for(lambda: subprocess.run(["jack_lsp"], env=env, capture_output=True).returncode == 0, 10):
                sys.exit("the sound server did not start")
            to_server, to_sound = [], []
            for i in range(args.runs):
                ms, output_ms, dropouts = one_run(play, capture, work, env, f"{period}-{i}")
                to_server.append(ms)
                to_sound.append(ms + output_ms)
                print(f"period {period}: line to server {ms:.1f} ms, +{output_ms} ms output = {ms + output_ms:.1f} ms,"
                      f" {dropouts} dropouts", flush=True)
            print(f"period {period}: line to server median {statistics.median(to_server):.1f} max "
                  f"{max(to_server):.1f} ms; line to sound median {statistics.median(to_sound):.1f} max "
                  f"{max(to_sound):.1f} ms", flush=True)
        finally:
            jackd.terminate()
            jackd.wait(10)


if __name__ == "__main__":
    main()
