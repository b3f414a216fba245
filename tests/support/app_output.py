"""What the test scripts read of the program's output, and how they fail."""
import re
import sys

# What the sanitized builds print when they find a fault (they stop there).
SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|WARNING: ThreadSanitizer|runtime error:")
# The headless back end's line for the main window: its bridge port and token.
WINDOW_LINE = re.compile(r"window main http://127\.0\.0\.1:(\d+)/\?label=main#(\S+)")


def fail(message):
    print(f"FAIL: {message}", flush=True)
    sys.exit(1)
