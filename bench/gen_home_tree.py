#!/usr/bin/env python3
"""Generates a home folder in macOS layout for the storage-scan benchmark.

Usage: gen_home_tree.py OUT_DIR [FILES]

Files are spread over the scan targets the way real homes look: a few folders dominate
(a web project's node_modules, Xcode DerivedData, browser caches), most targets hold a
little. Files are sparse (sizes without disk use), names and sizes are deterministic.
"""
import os
import random
import subprocess
import sys

rng = random.Random(20261217)


def size():
    r = rng.random()
    if r < 0.70:
        return rng.randint(0, 16 * 1024)
    if r < 0.95:
        return rng.randint(16 * 1024, 512 * 1024)
    if r < 0.995:
        return rng.randint(512 * 1024, 8 * 1024 * 1024)
    return rng.randint(8 * 1024 * 1024, 300 * 1024 * 1024)


def touch(path, nbytes):
    with open(path, "wb") as f:
        f.truncate(nbytes)


class Budget:
    def __init__(self, total):
        self.total = total
        self.made = 0


def tree(root, files, fanout, depth, budget, exts=(".bin", ".json", ".js", ".dat", ".txt")):
    """About `files` files in a tree of `depth` levels with `fanout` folders per level."""
    os.makedirs(root, exist_ok=True)
    if depth == 0 or files <= fanout * 2:
        for i in range(files):
            touch(os.path.join(root, f"f{i}{rng.choice(exts)}"), size())
        budget.made += files
        return
    here = max(1, files // (fanout * 4))
    for i in range(here):
        touch(os.path.join(root, f"f{i}{rng.choice(exts)}"), size())
    budget.made += here
    rest = files - here
    weights = [rng.random() ** 2 + 0.05 for _ in range(fanout)]
    total_w = sum(weights)
    for i, w in enumerate(weights):
        tree(os.path.join(root, f"d{i}"), int(rest * w / total_w), fanout, depth - 1, budget, exts)


def loose(root, count, exts):
    os.makedirs(root, exist_ok=True)
    for i in range(count):
        touch(os.path.join(root, f"file {i}.{rng.choice(exts)}"), rng.randint(10 * 1024, 900 * 1024))
    return count


def main():
    out = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 220000
    b = Budget(total)
    share = lambda x: int(total * x)
    L = os.path.join(out, "Library")

    # The dominant folders.
    tree(os.path.join(out, "Documents/webapp/node_modules"), share(0.22), 12, 5, b, (".js", ".json", ".md", ".ts"))
    tree(os.path.join(L, "Developer/Xcode/DerivedData/MyApp-bqzkx"), share(0.15), 8, 6, b, (".o", ".swiftmodule", ".d", ".dia"))
    tree(os.path.join(L, "Caches/com.google.Chrome"), share(0.10), 16, 3, b)
    # Many middling ones.
    for i in range(40):
        tree(os.path.join(L, f"Caches/com.example.app{i}"), share(0.002), 4, 2, b)
    for i in range(30):
        tree(os.path.join(L, f"Application Support/App{i}"), share(0.004), 5, 3, b)
    tree(os.path.join(L, "Developer/Xcode/DerivedData/Other-aaaa"), share(0.03), 6, 4, b)
    tree(os.path.join(L, "Developer/CoreSimulator/Devices"), share(0.03), 6, 5, b)
    tree(os.path.join(L, "Android/sdk"), share(0.03), 8, 4, b)
    tree(os.path.join(out, ".npm/_cacache"), share(0.06), 16, 2, b)
    tree(os.path.join(out, ".gradle/caches"), share(0.04), 10, 4, b, (".jar", ".pom", ".bin"))
    tree(os.path.join(out, ".cargo/registry"), share(0.04), 10, 3, b, (".rs", ".toml", ".crate"))
    tree(os.path.join(L, "Containers/com.docker.docker/Data"), share(0.005), 4, 3, b)
    tree(os.path.join(L, "Mail/V10"), share(0.03), 8, 4, b, (".emlx",))
    tree(os.path.join(L, "Messages/Attachments"), share(0.01), 10, 2, b, (".heic", ".jpg"))
    tree(os.path.join(L, "Logs/DiagnosticReports"), share(0.005), 4, 1, b, (".ips", ".log"))
    tree(os.path.join(L, "Saved Application State/com.apple.Safari.savedState"), 50, 2, 1, b)
    tree(os.path.join(out, "Music/Music Library"), share(0.01), 10, 3, b, (".m4a", ".mp3"))
    tree(os.path.join(out, "Movies/Projects"), 300, 4, 2, b, (".mov",))
    for i in range(20):
        tree(os.path.join(out, f"Documents/Project{i}"), share(0.004), 5, 3, b, (".swift", ".py", ".txt"))
    tree(os.path.join(out, "Applications/Big.app/Contents"), share(0.02), 6, 4, b)
    tree(os.path.join(out, ".Trash/Old Project"), share(0.005), 4, 3, b)
    b.made += loose(os.path.join(out, "Downloads"), 1500, ("dmg", "zip", "pdf", "png", "jpg", "mp4", "docx", "txt"))
    b.made += loose(os.path.join(out, "Desktop"), 600, ("png", "jpg", "pdf", "txt"))
    # The rest spread over the downloads folder's sub-folders.
    if b.made < total:
        tree(os.path.join(out, "Downloads/unpacked"), total - b.made, 10, 3, b)

    # Two repositories, one with uncommitted changes, so the git probes run.
    git = ["git", "-c", "user.name=bench", "-c", "user.email=bench@example.com", "-c", "commit.gpgsign=false"]
    for name, dirty in (("Project0", False), ("Project1", True)):
        d = os.path.join(out, "Documents", name)
        subprocess.run(git + ["-C", d, "init", "-q"], check=True)
        subprocess.run(git + ["-C", d, "add", "-A"], check=True)
        subprocess.run(git + ["-C", d, "commit", "-q", "-m", "init"], check=True)
        if dirty:
            touch(os.path.join(d, "uncommitted.txt"), 10)
    print(f"{b.made} files under {out}")


if __name__ == "__main__":
    main()
