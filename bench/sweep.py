#!/usr/bin/env python3
"""The records of bench/sweep.sh: the runs' plan, each file's record, two sweeps compared.

  sweep.py plan FOLDER RECORDS FILES_PER_RUN   -> RECORDS/runs/K/files, prints the runs' count
  sweep.py split RECORDS                       -> a run per file of the runs that crashed
  sweep.py collect FOLDER RECORDS JOBS         -> RECORDS/records.jsonl, prints a summary
  sweep.py compare A B [DETAILS]               -> prints a summary, writes the details
"""
import collections
import concurrent.futures
import hashlib
import json
import os
import re
import subprocess
import sys

# The name patterns the program reads (kv/image/name_filters.cpp), as Qt matches them: without
# regard to case.
SUFFIXES = set("""png jpg jpeg jif jfif jfi jpe gif bmp tif tiff psd tga targa jp2 j2k j2c ico
    hdr cut dds exr g3 iff lbm jng jxr wdp hdp koa mng pbm pcd pcx pfm pgm pct pict pic ppm ras
    sgi wap wbmp wbm webp xbm xpm""".split())

# Tags that say where and when a file is, not what it carries; Little CMS stamps the time it
# makes the built-in sRGB profile into its header.
SKIPPED_GROUPS = {"System", "File", "ExifTool", "Composite"}
SKIPPED_TAGS = {"ICC-header:ProfileDateTime", "SourceFile"}


def sources(folder):
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            if name.rpartition(".")[2].lower() in SUFFIXES and "." in name:
                found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def plan(folder, records, per_run):
    """Chunks of at most per_run files, no two of a chunk sharing a stem (their outputs would
    take the same name)."""
    runs, open_runs = [], []
    for rel in sources(folder):
        for run in open_runs:
            if stem(rel) not in run[1]:
                break
        else:
            run = ([], set())
            runs.append(run)
            open_runs.append(run)
        run[0].append(rel)
        run[1].add(stem(rel))
        if len(run[0]) == per_run:
            open_runs.remove(run)
    write_runs(records, 0, [[os.path.join(folder, rel) for rel in run[0]] for run in runs])
    print(len(runs))


def write_runs(records, first, runs):
    for k, run in enumerate(runs, first):
        os.makedirs(f"{records}/runs/{k}")
        with open(f"{records}/runs/{k}/files", "w") as f:
            f.writelines(path + "\n" for path in run)


def split(records):
    """Each file of a run of several that crashed or timed out gets a run of its own: the next
    files of the run were never tried. Prints the first and the last of the new runs."""
    ks = sorted(map(int, os.listdir(f"{records}/runs")))
    first, runs = ks[-1] + 1, []
    for k in ks:
        run = f"{records}/runs/{k}"
        with open(f"{run}/files") as f:
            listed = [line.rstrip("\n") for line in f]
        if len(listed) > 1 and int(open(f"{run}/status").read()) >= 124:
            os.rename(f"{run}/files", f"{run}/split")
            runs.extend([path] for path in listed)
    write_runs(records, first, runs)
    print(first, first + len(runs) - 1)


def time_figures(path):
    peak_kb, wall = None, None
    try:
        for line in open(path, errors="replace"):
            line = line.strip()
            if line.startswith("Maximum resident set size"):
                peak_kb = int(line.rpartition(":")[2])
            elif line.startswith("Elapsed (wall clock)"):
                wall = 0.0
                for part in line.rpartition(": ")[2].split(":"):
                    wall = wall * 60 + float(part)
    except OSError:
        pass
    return peak_kb, wall


def output_of(out_dir, outputs, source):
    """The output named after the source: STEM_WxH.EXT or STEM.EXT."""
    pattern = re.compile(re.escape(stem(source)) + r"(_\d+x\d+)?\.[A-Za-z]+$")
    for name in outputs:
        if pattern.fullmatch(name):
            return os.path.join(out_dir, name)
    return None


def tags_of(paths, jobs):
    """exiftool -a -G1 -n of each path, in batches, less what SKIPPED_* name."""
    tags = {}
    batches = [paths[i:i + 200] for i in range(0, len(paths), 200)]

    def read(batch):
        run = subprocess.run(["exiftool", "-j", "-a", "-G1", "-n", "-s", "-q", "-q", "--"] + batch,
                             capture_output=True)
        found = {}
        for entry in json.loads(run.stdout or b"[]"):
            found[entry["SourceFile"]] = {
                key: value for key, value in entry.items()
                if key not in SKIPPED_TAGS and key.partition(":")[0] not in SKIPPED_GROUPS}
        return found

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for found in pool.map(read, batches):
            tags.update(found)
    return tags


def pixels_of(path):
    """A checksum of the pixels as GraphicsMagick decodes them to 8-bit RGB."""
    run = subprocess.run(["gm", "convert", path, "rgb:-"], capture_output=True)
    if run.returncode != 0:
        return "undecodable"
    return hashlib.md5(run.stdout).hexdigest()


def collect(folder, records, jobs):
    files = []
    split_status = {}
    seconds = float(open(f"{records}/timeout").read())
    for k in sorted(os.listdir(f"{records}/runs"), key=int):
        run = f"{records}/runs/{k}"
        if os.path.exists(f"{run}/split"):
            with open(f"{run}/split") as f:
                for line in f:
                    split_status[line.rstrip("\n")] = int(open(f"{run}/status").read())
            continue
        with open(f"{run}/files") as f:
            listed = [line.rstrip("\n") for line in f]
        status = int(open(f"{run}/status").read())
        peak_kb, wall = time_figures(f"{run}/time")
        if status == 137:
            # timeout killed its whole group, itself too: the program's peak was never taken in.
            peak_kb = None
        with open(f"{run}/stderr", errors="replace") as f:
            lines = [line.rstrip("\n") for line in f if line.strip()]
        outputs = sorted(os.listdir(f"{run}/out")) if os.path.isdir(f"{run}/out") else []
        for source in listed:
            named = lines if len(listed) == 1 else [
                line for line in lines if os.path.basename(source) in line]
            output = output_of(f"{run}/out", outputs, source)
            if len(listed) == 1 or status >= 124:
                file_status = status
            else:
                file_status = 1 if named or not output else 0
            files.append({
                "file": os.path.relpath(source, folder), "run": int(k), "run_files": len(listed),
                "run_status": status, "status": file_status, "lines": named,
                "output": os.path.relpath(output, records) if output else None,
                "peak_kb": peak_kb, "wall_s": wall,
                "status_among_others": split_status.get(source),
                # Past its time timeout ends the run with SIGTERM (124), or with SIGKILL where
                # the program outlives SIGTERM by 10 s; another SIGKILL is no time-out.
                "timed_out": status == 124 or status == 137 and (wall or 0) >= seconds})
    written = [f"{records}/{r['output']}" for r in files if r["output"]]
    tags = tags_of(written, jobs)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        pixels = dict(zip(written, pool.map(pixels_of, written)))
    with open(f"{records}/records.jsonl", "w") as f:
        for r in files:
            path = f"{records}/{r['output']}" if r["output"] else None
            r["tags"] = tags.get(path) if path else None
            r["pixels"] = pixels.get(path) if path else None
            f.write(json.dumps(r, sort_keys=True) + "\n")
    summary = summarise(files)
    print("\n".join(summary))
    with open(f"{records}/summary.txt", "w") as f:
        f.write("\n".join(summary) + "\n")


def load(records):
    with open(f"{records}/records.jsonl") as f:
        return {r["file"]: r for r in map(json.loads, f)}


def timed_out(r):
    if "timed_out" in r:
        return r["timed_out"]
    return r["run_status"] == 124 or r["run_status"] == 137 and (r["wall_s"] or 0) >= 60


def crashed(r):
    return r["run_status"] >= 128 and not timed_out(r)


def summarise(files):
    n = len(files)
    runs = {r["run"]: r for r in files}.values()
    return [
        f"{n} files in {len(runs)} runs: written {sum(1 for r in files if r['output'])}, "
        f"exit status 0 {sum(1 for r in files if r['status'] == 0)}, "
        f"failed {sum(1 for r in files if r['status'] != 0)}, "
        f"named in a line {sum(1 for r in files if r['lines'])}",
        f"runs: crashed {sum(1 for r in runs if crashed(r))}, "
        f"timed out {sum(1 for r in runs if timed_out(r))}, "
        f"over 200 MB {sum(1 for r in runs if (r['peak_kb'] or 0) > 200 * 1024)}, "
        f"over 1 GB {sum(1 for r in runs if (r['peak_kb'] or 0) > 1024 * 1024)}"]


def cause(line, r):
    """A line with its file's names and numbers taken out, to count lines of one kind."""
    line = line.replace(r["file"], "S")
    line = re.sub(r"/\S*/", "", line)
    line = re.sub(r"\S+\.(jpe?g|png|gif|bmp|tiff?|[a-z0-9]{2,5})\b", "F", line, flags=re.I)
    return re.sub(r"\b\d+\b", "N", line)


def short(value):
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= 80 else text[:77] + "..."


def mae(a, b):
    run = subprocess.run(["gm", "compare", "-metric", "mae", a, b], capture_output=True, text=True)
    m = re.search(r"Total:\s*([0-9.]+)", run.stdout)
    return float(m.group(1)) if m else None


def compare(a_dir, b_dir, details_path=None):
    a, b = load(a_dir), load(b_dir)
    a_name, b_name = os.path.basename(a_dir.rstrip("/")), os.path.basename(b_dir.rstrip("/"))
    details_path = details_path or f"{b_dir}/compare-with-{a_name}.txt"
    common = sorted(set(a) & set(b))
    out = []           # summary lines
    detail = []        # detail lines

    def section(title, entries, count=None):
        detail.append(f"\n## {title}: {len(entries) if count is None else count}")
        detail.extend(entries)

    only = [f for f in sorted(set(a) ^ set(b))]
    if only:
        out.append(f"files in one sweep only: {len(only)}")
        section("files in one sweep only", only)

    def lines_of(r):
        return [f"    {line}" for line in r["lines"]] or ["    (no line)"]

    for x, y, xn, yn in ((a, b, a_name, b_name), (b, a, b_name, a_name)):
        lost = [f for f in common if x[f]["output"] and not y[f]["output"]]
        out.append(f"written by {xn}, not by {yn}: {len(lost)}")
        entries = []
        for f in lost:
            entries.append(f"{f} ({yn}: status {y[f]['status']})")
            entries.extend(lines_of(y[f]))
        section(f"written by {xn}, not by {yn}", entries, len(lost))

    for x, y, xn, yn in ((b, a, b_name, a_name), (a, b, a_name, b_name)):
        failed = [f for f in common if x[f]["status"] != 0]
        new = [f for f in failed if y[f]["status"] == 0]
        out.append(f"failed by {xn}: {len(failed)}, of which {yn} did not fail: {len(new)}"
                   f" (written by {xn} all the same: "
                   f"{sum(1 for f in new if x[f]['output'])})")
        entries = []
        for f in failed:
            mark = "" if f in new else f" (failed by {yn} too, status {y[f]['status']})"
            entries.append(f"{f}: status {x[f]['status']}, "
                           f"{'written' if x[f]['output'] else 'not written'}{mark}")
            entries.extend(lines_of(x[f]))
        section(f"failed by {xn}", entries, len(failed))
        kinds = collections.Counter(cause(line, x[f]) for f in new for line in x[f]["lines"])
        if kinds:
            out.append(f"  lines of the files {yn} did not fail, by kind:")
            out.extend(f"  {n:5d}  {kind[:150]}" for kind, n in kinds.most_common(12))
            section(f"lines of the files failed by {xn} and not by {yn}, by kind",
                    [f"{n:5d}  {kind}" for kind, n in kinds.most_common()])

    both = [f for f in common if a[f]["output"] and b[f]["output"]]
    tag_files, tag_kinds, entries = 0, collections.Counter(), []
    for f in both:
        ta, tb = a[f]["tags"] or {}, b[f]["tags"] or {}
        if ta == tb:
            continue
        tag_files += 1
        entries.append(f"{f} (status {a_name} {a[f]['status']}, {b_name} {b[f]['status']})")
        for key in sorted(set(ta) | set(tb)):
            if key not in tb:
                entries.append(f"    lost     {key} = {short(ta[key])}")
                tag_kinds["lost " + key] += 1
            elif key not in ta:
                entries.append(f"    added    {key} = {short(tb[key])}")
                tag_kinds["added " + key] += 1
            elif ta[key] != tb[key]:
                entries.append(f"    changed  {key}: {short(ta[key])} -> {short(tb[key])}")
                tag_kinds["changed " + key] += 1
    out.append(f"written by both: {len(both)}; tags differ in {tag_files}")
    out.extend(f"  {n:5d}  {kind}" for kind, n in tag_kinds.most_common(12))
    section(f"tags differ ({a_name} -> {b_name})", entries, tag_files)
    section("tag differences by kind", [f"{n:5d}  {k}" for k, n in tag_kinds.most_common()])

    differ = [f for f in both if a[f]["pixels"] != b[f]["pixels"]]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        maes = list(pool.map(lambda f: mae(f"{a_dir}/{a[f]['output']}",
                                           f"{b_dir}/{b[f]['output']}"), differ))
    out.append(f"pixels differ in {len(differ)}")
    section("pixels differ (GraphicsMagick's mean absolute error, 0 to 1)",
            [f"{f}: mae {m}" for f, m in zip(differ, maes)])

    for x, xn in ((a, a_name), (b, b_name)):
        runs = {r["run"]: r for r in x.values()}.values()
        for limit, label in ((200 * 1024, "200 MB"), (1024 * 1024, "1 GB")):
            heavy = sorted((r for r in runs if (r["peak_kb"] or 0) > limit),
                           key=lambda r: -r["peak_kb"])
            out.append(f"{xn}: runs over {label}: {len(heavy)}")
            section(f"{xn}: runs over {label}",
                    [f"{r['peak_kb'] // 1024} MB, {r['wall_s']} s: run {r['run']} ({r['file']}"
                     f"{', ...' if r['run_files'] > 1 else ''})" for r in heavy])
        for test, label in ((crashed, "crashed"), (timed_out, "timed out")):
            hit = [f for f in sorted(x) if test(x[f])]
            out.append(f"{xn}: files in runs that {label}: {len(hit)}")
            entries = []
            for f in hit:
                entries.append(f"{f}: run {x[f]['run']}, status {x[f]['run_status']}")
                entries.extend(lines_of(x[f]))
            section(f"{xn}: files in runs that {label}", entries, len(hit))

    head = [f"{b_name} against {a_name}: {len(common)} files in both sweeps"]
    for name, d in ((a_name, a_dir), (b_name, b_dir)):
        try:
            head.append(f"  {name}: " + ", ".join(open(f"{d}/sweep.txt").read().split("\n")[:2]))
        except OSError:
            pass
    print("\n".join(head + out))
    with open(details_path, "w") as f:
        f.write("\n".join(head + out + detail) + "\n")
    print(f"details: {details_path}")


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "plan" and len(sys.argv) == 5:
        plan(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif len(sys.argv) == 3 and sys.argv[1] == "split":
        split(sys.argv[2])
    elif len(sys.argv) >= 2 and sys.argv[1] == "collect" and len(sys.argv) == 5:
        collect(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif len(sys.argv) >= 2 and sys.argv[1] == "compare" and len(sys.argv) in (4, 5):
        compare(*sys.argv[2:])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
