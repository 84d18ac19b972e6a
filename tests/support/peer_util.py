"""What every Python peer of the tests shares. The peers run from this folder, so they import it
by name."""


def die_with_parent():
    """A test that crashed cannot stop its peers: have the kernel end this one with it."""
    try:
        import ctypes
        import signal
        libc = ctypes.CDLL(None, use_errno=True)
        pr_set_pdeathsig = 1
        libc.prctl(pr_set_pdeathsig, signal.SIGTERM, 0, 0, 0)
    except (OSError, AttributeError):
        pass
