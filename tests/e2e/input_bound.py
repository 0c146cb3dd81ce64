"""A stand-in process that runs until its standard input closes (the Cosmos node stand-in and the
bridge stand-in alike), for the flows that need one for a few steps only."""

import contextlib
import subprocess


@contextlib.contextmanager
def child(argv, log_path):
    """Starts `argv` with pipes for its input and output and its errors in `log_path`; on leaving,
    closes its input and waits for it to end (killing it after 5 s)."""
    log = open(log_path, "wb")
    process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log,
                               start_new_session=True)
    try:
        yield process, log
    finally:
        process.stdin.close()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        log.close()
