"""The Python module on the built library: the player's bytes, commands that do
not read, events, and a document served from memory.
    python_test.py <bindings folder> <melodrome-play> <examples folder>"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, sys.argv[1])
PLAYER, EXAMPLES = sys.argv[2], sys.argv[3]
import melodrome  # noqa: E402


def whole(session, cut=4096):
    frames = []
    while True:
        block = session.render(cut)
        if not block:
            return b"".join(frames)
        frames.append(block.tobytes())


class PythonModule(unittest.TestCase):
    def test_a_session_is_the_players_render(self):
        # The piece asks for the studio profile; either profile can be chosen over it.
        document = os.path.join(EXAMPLES, "first_light.track")
        for profile in ("document", "exact"):
            with tempfile.TemporaryDirectory() as folder:
                out = os.path.join(folder, "out.wav")
                options = [] if profile == "document" else ["--profile", profile]
                subprocess.run([PLAYER, document, "--render", out] + options, check=True, capture_output=True)
                with open(out, "rb") as wav:
                    data = wav.read()
            played = data[data.index(b"data") + 8:]
            session = melodrome.Session(melodrome.Program(document), profile=profile)
            self.assertEqual(whole(session, 777), played, profile)
        with self.assertRaises(ValueError):
            melodrome.Session(melodrome.Program(document), profile="clean")

    def test_a_command_that_does_not_read_raises_its_reason(self):
        session = melodrome.Session(melodrome.Program(os.path.join(EXAMPLES, "ruins.track")))
        with self.assertRaises(melodrome.MelodromeError) as raised:
            session.command("jump nowhere")
        self.assertEqual((raised.exception.status, str(raised.exception)), (4, "unknown song 'nowhere'"))
        with self.assertRaises(melodrome.MelodromeError) as raised:
            melodrome.Program("missing.track")
        self.assertEqual(str(raised.exception),
                         "Loading missing.track: import 'missing.track': read error: No such file or directory")

    def test_events_and_position(self):
        song = "# Songs\n## a\n@tempo 120\n@layer l\n# Layers\n## l\nsine 0 0 2\n"
        program = melodrome.Program("pack/a.track", read=lambda path: song.encode() if path == "pack/a.track" else None)
        session = melodrome.Session(program, sample_rate=48000, events=melodrome.EVENT_BEAT | melodrome.EVENT_END)
        whole(session)
        self.assertEqual([(e.kind, e.frame, e.bar, e.beat) for e in session.events()],
                         [("beat", 0, 1, 1), ("beat", 24000, 1, 2), ("end", 48000, 1, 3)])
        self.assertTrue(session.position().ended)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
