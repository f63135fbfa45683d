"""The limit on a test run's processor time, which a busy machine does not shorten as it does
the run's wall time."""

import resource
import signal

# Past the limit the process is asked to end each second; this long past it, it is killed (a
# solver that holds the interpreter never lets the request through).
KILLED_AFTER_SECONDS = 10


def limit_processor_time(seconds):
    """From now on this process ends with a message once it has used `seconds` of processor
    time; each process it starts has the same limit of its own."""
    def stop(signum, frame):
        raise SystemExit(f"Stopped: the run used more than {seconds} s of processor time.")

    signal.signal(signal.SIGXCPU, stop)
    resource.setrlimit(resource.RLIMIT_CPU, (seconds, seconds + KILLED_AFTER_SECONDS))
