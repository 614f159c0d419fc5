#!/usr/bin/env python3
"""Lays out a minimal Debian root from the packages installed on this machine, with no
network: the essential and required packages (what a minimal bootstrap installs) and
everything a given .deb depends on, each with its files and its entry in dpkg's
database, so that dpkg inside the root judges the package's dependencies against
nothing more.

    minimal_root.py ROOT PACKAGE.deb

Prints the number of packages and the root's size. Exits 3 when a dependency is not
installed on this machine (the root cannot be made here).
"""

import os
import re
import shutil
import subprocess
import sys

STATUS = "/var/lib/dpkg/status"
INFO = "/var/lib/dpkg/info"


def stanzas(text):
    for block in text.split("\n\n"):
        fields, key = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and key:
                fields[key] += "\n" + line
            elif ":" in line:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        if "Package" in fields:
            yield fields, block.strip()


def alternatives(field):
    """A Depends field as a list of groups, each a list of package names."""
    groups = []
    for group in field.split(","):
        names = [re.split(r"[\s(:]", alt.strip(), maxsplit=1)[0] for alt in group.split("|")]
        names = [n for n in names if n]
        if names:
            groups.append(names)
    return groups


def main():
    root, deb = sys.argv[1], sys.argv[2]
    installed, raw, provides = {}, {}, {}
    with open(STATUS, encoding="utf-8") as f:
        for fields, block in stanzas(f.read()):
            if "install ok installed" not in fields.get("Status", ""):
                continue
            name = fields["Package"]
            installed[name], raw[name] = fields, block
            for group in alternatives(fields.get("Provides", "")):
                provides.setdefault(group[0], []).append(name)

    def resolve(group):
        for name in group:
            if name in installed:
                return name
            if name in provides:
                return provides[name][0]
        return None

    control = subprocess.run(["dpkg-deb", "-f", deb, "Depends", "Pre-Depends"],
                             check=True, capture_output=True, text=True).stdout
    wanted = [n for n, f in installed.items()
              if f.get("Essential") == "yes" or f.get("Priority") == "required"]
    for group in alternatives(" ".join(l.split(":", 1)[1] if ":" in l else l
                                       for l in control.splitlines()).replace(") ", "), ")):
        name = resolve(group)
        if not name:
            print(f"not installed here: {' | '.join(group)}", file=sys.stderr)
            return 3
        wanted.append(name)

    chosen, queue = set(), list(wanted)
    while queue:
        name = queue.pop()
        if name in chosen:
            continue
        chosen.add(name)
        fields = installed[name]
        for key in ("Pre-Depends", "Depends"):
            for group in alternatives(fields.get(key, "")):
                dep = resolve(group)
                if dep is None:
                    print(f"{name}: not installed here: {' | '.join(group)}", file=sys.stderr)
                    return 3
                queue.append(dep)

    # The merged /usr of Debian 12: the top-level program and library folders are links.
    for d in ("bin", "sbin", "lib", "lib64"):
        if os.path.islink("/" + d):
            os.makedirs(os.path.join(root, "usr", d), exist_ok=True)
            os.symlink(os.readlink("/" + d), os.path.join(root, d))

    paths, infos = set(), []
    for name in chosen:
        arch = installed[name].get("Architecture", "")
        for stem in (name, f"{name}:{arch}"):
            listing = os.path.join(INFO, stem + ".list")
            if os.path.exists(listing):
                with open(listing, encoding="utf-8") as f:
                    paths.update(p for p in f.read().splitlines() if p.startswith("/"))
                infos += [os.path.join(INFO, e) for e in os.listdir(INFO) if e.startswith(stem + ".")]
    # Plain files only through tar, which keeps modes, owners and links, and extracts
    # through the folder links above.
    listing = "\n".join(sorted(p.lstrip("/") for p in paths if os.path.lexists(p)))
    pack = subprocess.Popen(["tar", "-C", "/", "--no-recursion", "-cf", "-", "-T", "-"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=False)
    unpack = subprocess.Popen(["tar", "-C", root, "--keep-directory-symlink", "-xf", "-"], stdin=pack.stdout)
    pack.stdout.close()
    pack.stdin.write(listing.encode())
    pack.stdin.close()
    if pack.wait() != 0 or unpack.wait() != 0:
        print("copying the packages' files failed", file=sys.stderr)
        return 1

    dpkg = os.path.join(root, "var/lib/dpkg")
    os.makedirs(os.path.join(dpkg, "info"), exist_ok=True)
    os.makedirs(os.path.join(dpkg, "updates"), exist_ok=True)
    os.makedirs(os.path.join(dpkg, "triggers"), exist_ok=True)
    for path in infos:
        shutil.copy2(path, os.path.join(dpkg, "info"))
    with open(os.path.join(dpkg, "status"), "w", encoding="utf-8") as f:
        f.write("\n\n".join(raw[n] for n in sorted(chosen)) + "\n")
    for name in ("available", "diversions", "statoverride"):
        open(os.path.join(dpkg, name), "a").close()
    # Accounts are made by maintainer scripts, not shipped: take this machine's.
    for name in ("passwd", "group", "shadow", "gshadow"):
        if os.path.exists("/etc/" + name):
            shutil.copy2("/etc/" + name, os.path.join(root, "etc", name))
    for d in ("proc", "sys", "dev", "tmp", "run", "root"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    os.chmod(os.path.join(root, "tmp"), 0o1777)

    size = subprocess.run(["du", "-sh", root], capture_output=True, text=True).stdout.split()[0]
    print(f"minimal root: {len(chosen)} packages, {size}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
