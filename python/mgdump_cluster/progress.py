"""A one-line progress report on a terminal, nothing elsewhere."""
import sys
import time
from typing import Optional, TextIO


class Progress:
    def __init__(self, total: int, stream: TextIO = sys.stderr, enabled: Optional[bool] = None) -> None:
        self.total = total
        self.stream = stream
        self.enabled = stream.isatty() if enabled is None else enabled
        self.done = 0
        self.failed = 0
        self.frames = 0
        self.started = time.monotonic()
        self._last_width = 0

    def file_done(self, frames: int, failed: bool = False) -> None:
        self.done += 1
        self.failed += int(failed)
        self.frames += frames
        self._show()

    def line(self) -> str:
        elapsed = max(time.monotonic() - self.started, 1e-9)
        text = f"{self.done}/{self.total} files, {self.frames:,} frames, {self.frames / elapsed:,.0f} frames/s"
        if self.failed:
            text += f", {self.failed} failed"
        return text

    def _show(self) -> None:
        if not self.enabled:
            return
        text = self.line()
        self.stream.write("\r" + text + " " * max(0, self._last_width - len(text)))
        self.stream.flush()
        self._last_width = len(text)

    def clear(self) -> None:
        """Takes the line away before anything else is written to the stream."""
        if self.enabled and self._last_width:
            self.stream.write("\r" + " " * self._last_width + "\r")
            self.stream.flush()
            self._last_width = 0
