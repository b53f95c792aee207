"""An ordinary user made for one test, with a home of its own, removed with
everything in it afterwards; and the sudo rule that lets it start one program
as root."""

import itertools
import os
import pathlib
import pwd
import shutil
import subprocess
import time

_counter = itertools.count()


def _run(argv, attempts=1):
    """Runs an account tool; another tool holding the user database's lock
    makes it fail for a moment, so it is tried again a few times."""
    for attempt in range(attempts):
        done = subprocess.run(argv, capture_output=True, text=True, timeout=30)
        if done.returncode == 0 or attempt == attempts - 1:
            return done
        time.sleep(0.5)
    return done


class ScratchUser:
    """A user with its own group and a home below /tmp, which every user may
    pass through (the test's own temporary folders are root's alone)."""

    def __init__(self):
        tag = f"{os.getpid() % 100000}x{next(_counter)}"
        self.name = f"bwe2e{tag}"
        self.home = pathlib.Path(f"/tmp/{self.name}-home")
        self._sudoers = None
        done = _run(["useradd", "--create-home", "--home-dir", str(self.home), "--shell", "/bin/sh",
                     "--user-group", self.name], attempts=10)
        assert done.returncode == 0, f"useradd failed: {done.stderr}"
        entry = pwd.getpwnam(self.name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def make_dir(self, *parts):
        """A folder below the home, the user's own."""
        path = self.home.joinpath(*parts)
        path.mkdir(parents=True, exist_ok=True)
        for folder in [path, *path.parents]:
            if folder == self.home:
                break
            os.chown(folder, self.uid, self.gid)
        return path

    def write_file(self, relative, text):
        path = self.home / relative
        self.make_dir(*pathlib.Path(relative).parent.parts)
        path.write_text(text)
        os.chown(path, self.uid, self.gid)
        return path

    def allow_sudo(self, program):
        """Lets the user start program (and nothing else) as root with sudo,
        without a password."""
        path = pathlib.Path(f"/etc/sudoers.d/{self.name}")
        path.write_text(f"{self.name} ALL=(root) NOPASSWD: {program}\n")
        os.chmod(path, 0o440)
        self._sudoers = path
        checked = _run(["visudo", "-c", "-f", str(path)])
        assert checked.returncode == 0, f"the sudo rule does not parse: {checked.stdout}{checked.stderr}"

    def as_user(self):
        """What starts a command as the user, put before it."""
        return ["runuser", "-u", self.name, "--"]

    def remove(self):
        if self._sudoers is not None:
            self._sudoers.unlink(missing_ok=True)
        _run(["userdel", "--remove", self.name], attempts=10)
        shutil.rmtree(self.home, ignore_errors=True)
