"""One UCI engine process behind pipes, driven line by line.

A reader thread queues the output lines, so every read can wait with a timeout on any platform
(and a GUI-like check can read standard error beside it). Writing never fails: an engine that
has ended is found at the next read, which names its exit status.
"""
import queue
import subprocess
import threading
import time

REPLY_S = 20  # a reply that needs no search; a busy machine (or wine) can be slow


class EngineError(Exception):
    """The engine ended, or did not answer in time."""


class Engine:
    def __init__(self, command, options=(), args=(), keep_stderr=False):
        """command: a path, or a list such as ["wine", "quarn.exe"]; options: (name, value)
        pairs set at every start, then synchronised; args: command-line arguments;
        keep_stderr: collect standard error for stderr_text() (else it is discarded)."""
        self.command = [command] if isinstance(command, str) else list(command)
        self.options = list(options)
        self.args = list(args)
        self.keep_stderr = keep_stderr
        self.start()

    def start(self):
        self.proc = subprocess.Popen(
            self.command + self.args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE if self.keep_stderr else subprocess.DEVNULL)
        self.lines = queue.Queue()
        self.ended = False  # the end of output was read
        self.err = []
        threading.Thread(target=self._read, args=(self.proc.stdout, self.lines),
                         daemon=True).start()
        if self.keep_stderr:
            threading.Thread(target=self.err.extend, args=(self.proc.stderr,),
                             daemon=True).start()
        for name, value in self.options:
            self.send("setoption name %s value %s" % (name, value))
        if self.options:
            self.sync()

    @staticmethod
    def _read(stream, lines):
        for raw in stream:
            # A Windows console program may end its lines with CR-LF.
            lines.put(raw.decode("latin-1").rstrip("\r\n"))
        lines.put(None)

    def restart(self):
        self.close()
        self.start()

    def send(self, line, end="\n"):
        try:
            self.proc.stdin.write((line + end).encode("latin-1"))
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError, ValueError):
            pass  # ended (or input closed): the next read says so

    def close_input(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass

    def read_line(self, timeout):
        """The next line, or None at the end of output or after the timeout (seconds)."""
        if self.ended:
            return None
        try:
            line = self.lines.get(timeout=max(timeout, 0))
        except queue.Empty:
            return None
        self.ended = line is None
        return line

    def expect(self, prefix, timeout=REPLY_S, seen=None):
        """Reads up to a line starting with prefix and returns it; None if it does not come.
        Every line read is appended to `seen` when one is given."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.read_line(deadline - time.monotonic())
            if line is None:
                return None
            if seen is not None:
                seen.append(line)
            if line.startswith(prefix):
                return line

    def wait_for(self, prefix, timeout=REPLY_S):
        """The lines up to and including the first one starting with prefix; EngineError if it
        does not come."""
        seen = []
        if self.expect(prefix, timeout, seen) is None:
            if not self.ended:
                raise EngineError("no %r within %.1f s" % (prefix, timeout))
            # The output closes a moment before the process can be reaped.
            try:
                status = self.proc.wait(timeout=2)
            except subprocess.TimeoutExpired:
                status = None
            raise EngineError("engine ended (status %s)" % status)
        return seen

    def until_ready(self, timeout=REPLY_S):
        """Whatever the engine prints before the readyok of a fresh isready (None: no readyok)."""
        self.send("isready")
        seen = []
        return seen[:-1] if self.expect("readyok", timeout, seen) is not None else None

    def sync(self, timeout=REPLY_S):
        self.send("isready")
        self.wait_for("readyok", timeout)

    def wait_exit(self, timeout):
        """The exit status; None if the process had to be killed after the timeout."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def close(self):
        self.send("quit")
        self.wait_exit(5)

    def stderr_text(self):
        return b"".join(self.err).decode("latin-1")

    def state(self):
        """For a failure's detail: whether the process still runs, and what it said on stderr."""
        status = self.proc.poll()
        err = self.stderr_text().strip()
        return ("running" if status is None else "exited with %s" % status) + (
            ", stderr %r" % err[-200:] if err else "")
