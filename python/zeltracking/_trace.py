"""The library's trace output, off unless asked.

The library prints trace lines and writes three trace files on its own
unless told otherwise (KORAM_TRACK_FS_SetTrace). The package asks for UTF-8
and no lines and no files by default; on request it sends the lines to a
logger of Python's logging (DEBUG level, logger "zeltracking.library" unless
another is given) and the files into a named folder.
"""

import ctypes
import logging
import os

from . import _records as rec
from .errors import InvalidInput

LOGGER_NAME = "zeltracking.library"


class TraceSettings:
    """A TRACE record and what it points to (the callback and the folder
    bytes must outlive every call that may use them)."""

    def __init__(self, lines=False, folder=None):
        self.logger = None
        if lines is True:
            self.logger = logging.getLogger(LOGGER_NAME)
        elif isinstance(lines, logging.Logger):
            self.logger = lines
        elif lines not in (False, None):
            raise InvalidInput("trace: expected True, False or a logging.Logger, got %r"
                               % (lines,))
        self.folder = None
        if folder is not None:
            self.folder = os.fsencode(folder)
            if not self.folder or len(self.folder) > rec.TRACE_FOLDER_MAX:
                raise InvalidInput("trace_folder: expected a folder name of 1 to %d bytes"
                                   % rec.TRACE_FOLDER_MAX)
        flags = 0 if self.logger else rec.TRACE_NO_LINES
        if self.folder is None:
            flags |= rec.TRACE_NO_FILES
        self.callback = rec.LINE_FN(self._line) if self.logger else rec.LINE_FN()  # null: none
        self.record = rec.TRACE(self.callback, None, rec.TRACE_UTF8, flags, self.folder)

    @property
    def lines(self):
        return self.logger is not None

    def _line(self, _user, line, length):
        if self.logger.isEnabledFor(logging.DEBUG):
            text = ctypes.string_at(line, length).decode("utf-8", "replace")
            self.logger.debug("%s", text)


QUIET = TraceSettings()
