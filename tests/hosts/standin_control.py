"""Test-side client of the stand-in service's control interface."""
import json
import os
import urllib.request


def _control(method, path, body=None):
    request = urllib.request.Request(os.environ["STANDIN_CONTROL"] + path, data=body,
                                     method=method)
    with urllib.request.urlopen(request, timeout=30) as answer:
        return json.loads(answer.read() or b"null")


def reset():
    """Forgets accounts, passcodes, scripted answers and recorded requests."""
    _control("POST", "/reset", b"")


def requests():
    """The requests the service listeners received since the last reset."""
    return _control("GET", "/requests")


def last_passcode(email):
    """The last passcode the stand-in "mailed" to `email`, or None."""
    code = None
    with open(os.environ["STANDIN_MAILBOX"], encoding="utf-8") as mailbox:
        for line in mailbox:
            to, _, sent = line.strip().partition(" ")
            if to == email:
                code = sent
    return code
