"""Melodrome's game library from Python, through ctypes (standard library only).

    import melodrome
    program = melodrome.Program("ruins.track")
    session = melodrome.Session(program, sample_rate=48000, events=melodrome.EVENT_BAR)
    frames = session.render(4096)          # array('f') of interleaved L, R
    session.command("jump combat")         # MelodromeError with the reason if it does not read
    for event in session.events(): print(event)

The library is found through MELODROME_LIBRARY (a path to libmelodrome.so.1), else
by its name on the system's library path.
"""

import array
import ctypes
import os
from collections import namedtuple

API_VERSION = 1

EVENT_SONG, EVENT_JUMP, EVENT_MARKER, EVENT_BAR = 1, 2, 4, 8
EVENT_BEAT, EVENT_SUBTITLE, EVENT_STINGER, EVENT_END = 16, 32, 64, 128
EVENT_NAMES = {EVENT_SONG: "song", EVENT_JUMP: "jump", EVENT_MARKER: "marker", EVENT_BAR: "bar",
               EVENT_BEAT: "beat", EVENT_SUBTITLE: "subtitle", EVENT_STINGER: "stinger", EVENT_END: "end"}

Event = namedtuple("Event", "kind frame seconds song bar beat text")
Position = namedtuple("Position", "frame seconds song bar beat bpm ended")


class MelodromeError(Exception):
    """A status other than MELODROME_OK, with the library's text."""

    def __init__(self, status, text):
        super().__init__(text)
        self.status = status


# How a session sounds: the document's own choice (its @profile), or either
# profile whatever the document says.
_PROFILES = {"document": 0, "exact": 1, "studio": 2}


class _Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("song", ctypes.c_char_p), ("start", ctypes.c_char_p),
                ("seed", ctypes.c_uint32), ("sample_rate", ctypes.c_uint32), ("events", ctypes.c_uint32),
                ("threads", ctypes.c_uint32), ("ahead_frames", ctypes.c_uint32), ("profile", ctypes.c_uint32)]


class _Event(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_uint32), ("frame", ctypes.c_uint64), ("seconds", ctypes.c_double),
                ("song", ctypes.c_char_p), ("bar", ctypes.c_int32), ("beat", ctypes.c_int32),
                ("text", ctypes.c_char_p)]


class _Position(ctypes.Structure):
    _fields_ = [("frame", ctypes.c_uint64), ("seconds", ctypes.c_double), ("song", ctypes.c_char_p),
                ("bar", ctypes.c_int32), ("beat", ctypes.c_int32), ("bpm", ctypes.c_float), ("ended", ctypes.c_int)]


_READ_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p),
                            ctypes.POINTER(ctypes.c_size_t))


def _load_library():
    lib = ctypes.CDLL(os.environ.get("MELODROME_LIBRARY", "libmelodrome.so.1"))
    p, u32, size = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_size_t
    text_out = ctypes.POINTER(ctypes.c_void_p)
    for name, result, args in [
            ("melodrome_version", ctypes.c_char_p, []),
            ("melodrome_api_version", ctypes.c_int, []),
            ("melodrome_free_string", None, [p]),
            ("melodrome_program_load", ctypes.c_int, [ctypes.c_char_p, _READ_FN, p, ctypes.POINTER(p), text_out]),
            ("melodrome_program_free", None, [p]),
            ("melodrome_session_options_init", None, [ctypes.POINTER(_Options)]),
            ("melodrome_session_create", ctypes.c_int, [p, ctypes.POINTER(_Options), ctypes.POINTER(p), text_out]),
            ("melodrome_session_free", None, [p]),
            ("melodrome_session_render", size, [p, ctypes.POINTER(ctypes.c_float), size]),
            ("melodrome_session_read", size, [p, ctypes.POINTER(ctypes.c_float), size]),
            ("melodrome_session_command", ctypes.c_int, [p, ctypes.c_char_p, text_out]),
            ("melodrome_session_poll_event", ctypes.c_int, [p, ctypes.POINTER(_Event)]),
            ("melodrome_session_position", ctypes.c_int, [p, ctypes.POINTER(_Position)]),
            ("melodrome_session_parameter", ctypes.c_float, [p, ctypes.c_char_p]),
            ("melodrome_session_dropouts", ctypes.c_uint64, [p])]:
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = args
    if lib.melodrome_api_version() != API_VERSION:
        raise ImportError("libmelodrome's API version %d is not this module's %d"
                          % (lib.melodrome_api_version(), API_VERSION))
    return lib


_lib = _load_library()


def version():
    return _lib.melodrome_version().decode()


def _check(status, error):
    """Raises the library's text for a failed status; frees the text."""
    text = ""
    if error.value:
        text = ctypes.string_at(error.value).decode()
        _lib.melodrome_free_string(error.value)
    if status != 0:
        raise MelodromeError(status, text)


def _text(value):
    return value.decode() if value is not None else None


class Program:
    """A loaded document with its imports and samples. `read(path) -> bytes or None`
    serves files from elsewhere than the disk (a game's asset pack)."""

    def __init__(self, path, read=None):
        self._handle = None
        handle, error = ctypes.c_void_p(), ctypes.c_void_p()
        kept = []  # the bytes handed over stay alive until the load returns

        def serve(_user, name, data, size):
            content = read(name.decode())
            if content is None:
                return 1
            buffer = ctypes.create_string_buffer(bytes(content), len(content))
            kept.append(buffer)
            data[0] = ctypes.cast(buffer, ctypes.c_void_p)
            size[0] = len(content)
            return 0

        reader = _READ_FN(serve) if read else ctypes.cast(None, _READ_FN)
        _check(_lib.melodrome_program_load(path.encode(), reader, None, ctypes.byref(handle), ctypes.byref(error)),
               error)
        self._handle = handle

    def close(self):
        if self._handle:
            _lib.melodrome_program_free(self._handle)
            self._handle = None

    def __del__(self):
        self.close()


class Session:
    """One playing session; see melodrome.h for the threads each call may come from."""

    def __init__(self, program, song=None, start=None, seed=0, sample_rate=44100, events=0, threads=0,
                 ahead_frames=0, profile="document"):
        self._handle = None
        if profile not in _PROFILES:
            raise ValueError(f"unknown profile '{profile}' (document, exact or studio)")
        options = _Options()
        _lib.melodrome_session_options_init(ctypes.byref(options))
        options.song = song.encode() if song else None
        options.start = start.encode() if start else None
        options.seed, options.sample_rate, options.events = seed, sample_rate, events
        options.threads, options.ahead_frames = threads, ahead_frames
        options.profile = _PROFILES[profile]
        handle, error = ctypes.c_void_p(), ctypes.c_void_p()
        _check(_lib.melodrome_session_create(program._handle, ctypes.byref(options), ctypes.byref(handle),
                                             ctypes.byref(error)), error)
        self._program = program  # outlives the session
        self._handle = handle
        self.sample_rate = sample_rate

    def _frames(self, function, frames):
        out = array.array("f", bytes(8 * frames))
        pointer = ctypes.cast(out.buffer_info()[0], ctypes.POINTER(ctypes.c_float))
        made = function(self._handle, pointer, frames)
        del out[2 * made:]
        return out

    def render(self, frames):
        """The next frames (interleaved stereo), fewer at the end, none once it has ended."""
        return self._frames(_lib.melodrome_session_render, frames)

    def read(self, frames):
        """With ahead_frames: the frames rendered ahead and ready."""
        return self._frames(_lib.melodrome_session_read, frames)

    def command(self, text):
        error = ctypes.c_void_p()
        _check(_lib.melodrome_session_command(self._handle, text.encode(), ctypes.byref(error)), error)

    def events(self):
        """The events waiting, oldest first."""
        event = _Event()
        while _lib.melodrome_session_poll_event(self._handle, ctypes.byref(event)):
            yield Event(EVENT_NAMES[event.kind], event.frame, event.seconds, _text(event.song), event.bar,
                        event.beat, _text(event.text))

    def position(self):
        position = _Position()
        _lib.melodrome_session_position(self._handle, ctypes.byref(position))
        return Position(position.frame, position.seconds, _text(position.song), position.bar, position.beat,
                        position.bpm, bool(position.ended))

    def parameter(self, name):
        return _lib.melodrome_session_parameter(self._handle, name.encode())

    def dropouts(self):
        return _lib.melodrome_session_dropouts(self._handle)

    def close(self):
        if self._handle:
            _lib.melodrome_session_free(self._handle)
            self._handle = None

    def __del__(self):
        self.close()
