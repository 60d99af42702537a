#!/usr/bin/env python3
"""compare.py LINUX_BUILD WINDOWS_BUILD OUT_DIR

The Windows programs, run under wine, against the Linux build, byte for byte:
- zdrgen.exe writes the same sample companies as zdrgen;
- zdrlab.exe, on the first sample company copied into a folder with a Hebrew name, writes the
  same label sheet, address list, dispatch file, label PDF, calibration page and workbook as
  zdrlab. The workbook is compared member by member with the times in docProps/core.xml
  masked, and entry by entry as the zip stores it (headers and compressed bytes; of
  core.xml only what its times leave alone); the PDFs with their creation dates masked (the
  same length, so every offset still counts).
Prints one line per file and exits 1 on any difference.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE = os.path.join(HERE, "wine-run.sh")


def windows_path(path):
    """A Linux path as a wine program sees it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def linux_path(path):
    """A path a wine program printed, on this machine."""
    if path[:2].upper() == "Z:":
        return path[2:].replace("\\", "/")
    if path[:2].upper() == "C:":
        prefix = os.environ.get("ZDR_WINEPREFIX") or os.path.join(
            os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
            "zdrlab-windows", "wineprefix")
        return os.path.join(prefix, "drive_c", path[3:].replace("\\", "/"))
    return path


def run_captured(argv, env=None):
    """Runs argv to its end; its output goes through files, not pipes, since a wine service
    started by the program inherits its handles and would hold a pipe open after it ends."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(argv, env=env, stdout=out, stderr=err).returncode
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(argv, code, out.read(), err.read())


def run(argv, env=None, log=None):
    done = run_captured(argv, env)
    if log:
        with open(log, "wb") as f:
            f.write(done.stderr)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode("utf-8", "replace"))
        raise SystemExit("failed (%d): %s" % (done.returncode, " ".join(argv)))
    return done.stdout.decode("utf-8").strip()


def masked_pdf(data):
    # The dates of the document information, digit for digit: offsets stay as they were.
    return re.sub(rb"/(CreationDate|ModDate) \(D:[^)]*\)",
                  lambda m: re.sub(rb"[0-9]", b"0", m.group(0)), data)


def xlsx_entries(path):
    """Every entry of the workbook's zip, in order, as its headers describe it and with its
    compressed bytes; of docProps/core.xml, whose times differ from run to run (and with
    them its CRC, its compressed bytes and their length), the headers' other fields only."""
    data = open(path, "rb").read()
    entries = []
    with zipfile.ZipFile(path) as z:
        for i in z.infolist():
            p = i.header_offset
            start = p + 30 + int.from_bytes(data[p + 26:p + 28], "little") + \
                int.from_bytes(data[p + 28:p + 30], "little")
            fields = (i.filename, i.date_time, i.compress_type, i.flag_bits, i.create_system,
                      i.create_version, i.extract_version, i.internal_attr, i.external_attr,
                      i.extra, i.comment, data[p + 4:p + 14], data[p + 26:start])
            if i.filename != "docProps/core.xml":
                fields += (i.CRC, i.compress_size, i.file_size,
                           data[start:start + i.compress_size])
            entries.append(fields)
        entries.append(z.comment)
    return entries


def xlsx_members(path):
    with zipfile.ZipFile(path) as z:
        members = {}
        for name in z.namelist():
            data = z.read(name)
            if name == "docProps/core.xml":
                data = re.sub(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", b"0000-00-00T00:00:00Z", data)
            members[name] = data
        return members


def same_tree(a, b):
    differ = []
    for root, _dirs, files in os.walk(a):
        for f in files:
            pa = os.path.join(root, f)
            pb = os.path.join(b, os.path.relpath(pa, a))
            if not os.path.exists(pb) or open(pa, "rb").read() != open(pb, "rb").read():
                differ.append(os.path.relpath(pa, a))
    count_a = sum(len(fs) for _r, _d, fs in os.walk(a))
    count_b = sum(len(fs) for _r, _d, fs in os.walk(b))
    return differ, count_a, count_b


def main():
    linux_build, windows_build, out = sys.argv[1:4]
    linux_zdrlab = os.path.join(linux_build, "src", "zdrlab")
    windows_zdrlab = os.path.join(windows_build, "src", "zdrlab.exe")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    failures = 0

    def report(name, same, detail="", words=("identical", "DIFFERENT")):
        nonlocal failures
        print("%-28s %s%s" % (name, words[0] if same else words[1], detail))
        failures += 0 if same else 1

    # The generator.
    run([os.path.join(linux_build, "tools", "zdrgen"), "--out", os.path.join(out, "linux-sample"),
         "--companies", "3", "--seed", "7"])
    run([WINE, os.path.join(windows_build, "tools", "zdrgen.exe"),
         "--out", windows_path(os.path.join(out, "windows-sample")), "--companies", "3",
         "--seed", "7"])
    differ, na, nb = same_tree(os.path.join(out, "linux-sample"), os.path.join(out, "windows-sample"))
    report("sample companies (zdrgen)", not differ and na == nb,
           " (%d files)" % na if not differ else ": " + ", ".join(differ[:5]))

    # The outputs: the same company, the Windows run from a Hebrew folder into Hebrew folders.
    company = os.path.join(out, "linux-sample", "company1")
    hebrew_company = os.path.join(out, "חברות", "חברה ראשונה")
    shutil.copytree(company, hebrew_company)
    settings = os.path.join(out, "settings.ini")
    open(settings, "w").close()  # an empty store: the defaults
    lines = [a for i in range(9) for a in ("--set", "UseTitle%d=1" % i)]
    linux_out = os.path.join(out, "linux")
    windows_out = os.path.join(out, "חלונות")
    os.makedirs(linux_out)
    os.makedirs(windows_out)

    # The Windows run's temporary folder is wine's (it sets TEMP for its programs).
    temp = {"linux": linux_out,
            "windows": linux_path(run([WINE, "cmd", "/c", "echo", "%TEMP%"]))}
    named = {"linux": linux_out, "windows": windows_out}
    commands = [
        (["labels"] + lines, [("temp", "zdrlab1.htm")]),
        (["labels", "--pdf", "{out}labels.pdf"] + lines, [("named", "labels.pdf")]),
        (["calibrate", "--pdf", "{out}calibration.pdf"], [("named", "calibration.pdf")]),
        (["list"], [("temp", "zdrlab2.htm")]),
        (["post", "--set", "FilePath={out}zdpost1.xlsx", "--set", "Service=רגיל",
          "--set", "Weight=0.5"], [("temp", "zdpost1.csv"), ("named", "zdpost1.xlsx")]),
    ]
    for args, files in commands:
        for side in ("linux", "windows"):
            for where, name in files:
                path = os.path.join(temp[side] if where == "temp" else named[side], name)
                if os.path.exists(path):
                    os.remove(path)
            if side == "linux":
                argv = [linux_zdrlab] + [a.replace("{out}", linux_out + "/") for a in args]
                argv += ["--company", company, "--settings", settings]
                env = dict(os.environ, Temp=linux_out)
            else:
                argv = [WINE, windows_zdrlab]
                argv += [a.replace("{out}", windows_path(windows_out) + "\\") for a in args]
                argv += ["--company", windows_path(hebrew_company), "--settings",
                         windows_path(settings)]
                env = None
            run(argv, env, os.path.join(out, "%s-%s.log" % (side, args[0])))
        for where, name in files:
            a, b = (open(os.path.join(temp[side] if where == "temp" else named[side], name),
                         "rb").read() for side in ("linux", "windows"))
            if name.endswith(".pdf"):
                report(name + " (dates masked)", masked_pdf(a) == masked_pdf(b),
                       " (%d bytes)" % len(a))
            elif name.endswith(".xlsx"):
                ma = xlsx_members(os.path.join(linux_out, name))
                mb = xlsx_members(os.path.join(windows_out, name))
                bad = sorted(k for k in set(ma) | set(mb) if ma.get(k) != mb.get(k))
                if not bad and xlsx_entries(os.path.join(linux_out, name)) != xlsx_entries(
                        os.path.join(windows_out, name)):
                    bad = ["the zip's entries"]
                report(name + " (timestamps masked)", not bad,
                       " (%d bytes, %d members)" % (len(a), len(ma)) if not bad
                       else ": " + ", ".join(bad))
            else:
                report(name, a == b, " (%d bytes)" % len(a))

    # Printing: the Windows build has no print system; it says so, names the printer (or the
    # default one, not an empty name), and fails.
    for printer in ([], ["מדפסת-משרד"]):
        done = run_captured([WINE, windows_zdrlab, "labels", "--print"] + printer +
                            ["--company", windows_path(hebrew_company), "--settings",
                             windows_path(settings)])
        said = done.stderr.decode("utf-8", "replace")
        named = "מדפסת ברירת המחדל" if not printer else 'המדפסת "%s"' % printer[0]
        report("labels --print %s" % (printer[0] if printer else "(default)"),
               done.returncode == 1 and named in said and "אין הדפסה ישירה" in said
               and not done.stdout.strip(), " (exit %d)" % done.returncode, ("refused, says why", "WRONG"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
