"""Faults on demand and the transcript of what the box received.

The fault plan is a JSON file (faults.json in the box's folder) that a test
may rewrite at any time; it is read afresh on every use.  Its members:

  "json":  a list of rules for the command service.  Each rule has
           "match" (a command key, or "*"), optional "times" (how many requests
           it applies to, default every one), and one action:
             "action": "drop"       close the connection without a reply
             "action": "silent"     read the request and never answer
                                    (the connection stays open until the
                                    client gives up or "hold" seconds pass)
             "action": "malformed"  answer with text that is not JSON
             "action": "partial"    close after "bytes" bytes of the reply
             "reply":  {...}        answer with this object instead
             "delay":  seconds      wait before answering normally
             "long_fields": n       pad every string of the reply to n chars
             "no_file": true        send a reply over 1023 bytes as it is,
                                    not through nasmessage.txt
             "extra_entries": [...] names added to the listing of the reply
                                    (names with "..", "|" or line breaks)
  "http":  {"drop_after": bytes, "delay": seconds, "status": code}
  "discovery": {"answer": false} never answer;
           {"mac": "...", "name": "...", "ip": "..."} answer with these fields;
           {"skip": n} leave the first n probes unanswered;
           {"raw": "text"} send this text as it stands (not base64).
  "setup": {"answer": false} or {"status": "1"} or {"raw": "text"}.
  "update": the update server's faults (updates.py): {"status": 404},
           {"missing": [...]}, {"tamper": true}, {"hold_after": n},
           {"no_length": true}.

Transcript: transcript.jsonl, one JSON object a line, {"t", "service", ...}.
Passwords in requests are masked, so a transcript may be read in a test log.
"""

import json
import os
import threading
import time

SECRET_KEYS = ("user_passwd", "admin_pwd", "encrypt_space_pwd", "encrypt_space_new_pwd",
               "samba_passwd", "ftp_passwd", "set_encrypt_space_pwd", "random_code")


class Faults:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.used = {}
        self.stamp = None

    def plan(self):
        """The plan as the file holds it now; a newly written file starts the
        counts of "times" afresh."""
        try:
            stamp = os.stat(self.path).st_mtime_ns
            with open(self.path, encoding="utf-8") as f:
                plan = json.load(f)
        except (OSError, ValueError):
            return {}
        with self.lock:
            if stamp != self.stamp:
                self.stamp = stamp
                self.used = {}
        return plan

    def json_rule(self, command):
        """The first rule of the plan that applies to this command, counted."""
        rules = self.plan().get("json", [])
        with self.lock:
            for i, rule in enumerate(rules):
                if rule.get("match", "*") not in ("*", command):
                    continue
                key = (i, json.dumps(rule, sort_keys=True))
                n = self.used.get(key, 0)
                if "times" in rule and n >= rule["times"]:
                    continue
                self.used[key] = n + 1
                return rule
        return None

    def count(self, name):
        """How many times `name` was counted under the present plan, this one
        included (probes for "skip")."""
        self.plan()
        with self.lock:
            n = self.used.get(name, 0) + 1
            self.used[name] = n
            return n

    def section(self, name):
        return self.plan().get(name, {}) or {}


def mask(obj):
    if isinstance(obj, dict):
        return {k: ("***" if k in SECRET_KEYS and v not in ("", "now", "true", "success", "fail") else mask(v))
                for k, v in obj.items()}
    if isinstance(obj, list):
        return [mask(v) for v in obj]
    return obj


class Transcript:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, service, **fields):
        rec = {"t": round(time.time(), 3), "service": service}
        rec.update(mask(fields))
        line = json.dumps(rec, ensure_ascii=False)
        with self.lock:
            with open(self.path, "a", encoding="utf-8") as f:
                f.write(line + "\n")

    def read(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path, encoding="utf-8") as f:
            return [json.loads(l) for l in f if l.strip()]
