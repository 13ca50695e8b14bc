"""Reads a report of the case runner back as CI's tools read it, from standard input.

  read_reports.py junit   the JUnit document, held to what the xunit schema asks of it (every
                          time a decimal of at most three fraction digits; testsuite's name and
                          tests, testcase's name present), then read with junitparser
  read_reports.py json    the JSON events, one strict object per line

Prints one line per case, "NAME VERDICT SECONDS" (SECONDS "-" when the report gives none), and
exits 1 with the reason on standard error when the report breaks a rule.
"""
import json
import re
import sys
import xml.etree.ElementTree as ElementTree

import junitparser

XUNIT_TIME = re.compile(r"[0-9]+(\.[0-9]{1,3})?")
REQUIRED = {"testsuite": ("name", "tests"), "testcase": ("name",)}


def refuse(reason):
    sys.stderr.write(reason + "\n")
    sys.exit(1)


def hold_to_xunit_schema(document):
    root = ElementTree.fromstring(document)
    for element in root.iter():
        for attribute in REQUIRED.get(element.tag, ()):
            if attribute not in element.attrib:
                refuse(f"<{element.tag}> has no {attribute} attribute")
        time = element.get("time")
        if time is not None and not XUNIT_TIME.fullmatch(time):
            refuse(f"<{element.tag} name={element.get('name')!r}> time {time!r} is no decimal "
                   "of at most three fraction digits")


def read_junit(document):
    hold_to_xunit_schema(document)
    for suite in junitparser.JUnitXml.fromstring(document):
        for case in suite:
            kinds = [type(result).__name__ for result in case.result]
            verdict = "failed" if "Failure" in kinds else "ignored" if "Skipped" in kinds else "ok"
            print(case.name, verdict, case.time)


def read_json(text):
    for number, line in enumerate(text.splitlines(), 1):
        try:
            event = json.loads(line)
        except json.JSONDecodeError as error:
            refuse(f"line {number} is no JSON object: {error}")
        if event.get("type") != "test" or event.get("event") not in ("ok", "failed", "ignored"):
            continue
        seconds = event.get("exec_time")
        if seconds is not None and (not isinstance(seconds, float) or seconds < 0):
            refuse(f"line {number}: exec_time {seconds!r} is no count of seconds")
        print(event["name"], event["event"], "-" if seconds is None else seconds)


if __name__ == "__main__":
    (read_junit if sys.argv[1:] == ["junit"] else read_json)(sys.stdin.read())
