"""mgdump-cluster: the MEGACO statistics of many capture files, each file one
Dask task running mgdump, added up exactly by mgdump --merge-stats."""
import argparse
import json
import logging
import os
import subprocess
import sys
import tempfile
from typing import Any, Dict, List, Optional, Sequence, Tuple

from . import inputs, tasks
from .progress import Progress

EXIT_SUCCESS, EXIT_FAILURE, EXIT_USAGE = 0, 1, 2
KNOWN_STATISTICS = ("srt", "errors", "peers")

EPILOG = """\
Each file is read by one mgdump process on a worker ('mgdump -q -r FILE
--stats-json ...'), so the workers of an existing cluster need mgdump
installed and the files at the same path; the workers are checked first.
The statistics files come back and one 'mgdump --merge-stats' adds them up
here: files of one capture point (one folder, as a rotation writes them) are
put in the order of their first frame, so that a transaction cut by a
rotation is matched across the cut and counted once. A capture that ends
inside a record counts what was read before it, and is named.

Exit status: 0 success, 1 a file or a worker failed or a capture was cut
short (the other files still count), 2 a usage error.

Examples:
  mgdump-cluster /captures/gw1 /captures/gw2
  mgdump-cluster -z megaco,srt --workers 4 'week/*.pcap'
  mgdump-cluster -z megaco,srt,interval=60 /captures/gw1
  mgdump-cluster --scheduler tcp://10.1.2.3:8786 --json /shared/captures > stats.json
"""


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="mgdump-cluster", description=__doc__.strip(), epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="capture files, folders (searched for captures) or glob patterns")
    parser.add_argument("-z", dest="statistics", action="append", metavar="megaco,KIND[,FILTER]",
                        help="a statistic: megaco,srt, megaco,errors or megaco,peers, with an optional "
                             "display filter of its own; megaco,srt,interval=SECONDS counts by interval of "
                             "time (default: all three)")
    parser.add_argument("-Y", dest="display_filter", metavar="FILTER",
                        help="display filter passed to every mgdump")
    parser.add_argument("--analysis-window", metavar="SECONDS",
                        help="passed to every mgdump: how long a transaction is remembered")
    parser.add_argument("-o", dest="preferences", action="append", default=[], metavar="module.name:value",
                        help="a preference passed to every mgdump")
    parser.add_argument("--json", action="store_true", help="print the merged statistics as one JSON object")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                        help="use this existing Dask cluster instead of a local one")
    parser.add_argument("--mgdump", default=os.environ.get("MGDUMP_CLUSTER_MGDUMP", "mgdump"), metavar="PROGRAM",
                        help="the mgdump to run on the workers and for the merge here (default: the one "
                             "installed beside mgdump-cluster, else mgdump on the PATH)")
    parser.add_argument("--progress", choices=("auto", "always", "never"), default="auto",
                        help="the progress line on standard error (default: on a terminal)")
    arguments = parser.parse_args(argv)
    if arguments.workers is not None and arguments.workers < 1:
        parser.error("--workers takes a number of 1 or more")
    if arguments.workers is not None and arguments.scheduler:
        parser.error("--workers sets up a local cluster; it does not combine with --scheduler")
    for statistic in arguments.statistics or []:
        kind = statistic.split(",", 2)[1] if statistic.startswith("megaco,") else None
        if kind not in KNOWN_STATISTICS:
            parser.error(f"-z {statistic}: expected megaco,srt, megaco,errors or megaco,peers")
    return arguments


def statistic_words(arguments: argparse.Namespace) -> List[str]:
    words: List[str] = []
    for statistic in arguments.statistics or [f"megaco,{kind}" for kind in KNOWN_STATISTICS]:
        words += ["-z", statistic]
    return words


def mgdump_arguments(arguments: argparse.Namespace) -> List[str]:
    words = statistic_words(arguments)
    if arguments.display_filter:
        words += ["-Y", arguments.display_filter]
    if arguments.analysis_window:
        words += ["--analysis-window", arguments.analysis_window]
    for preference in arguments.preferences:
        words += ["-o", preference]
    return words


def warn(message: str) -> None:
    print(f"mgdump-cluster: {message}", file=sys.stderr)


def open_client(arguments: argparse.Namespace) -> Tuple[Any, Any]:
    """A client of the named cluster, or of a local one made for this run."""
    # The tasks travel by value, so that workers need only mgdump, not this package.
    import cloudpickle
    from distributed import Client, LocalCluster

    cloudpickle.register_pickle_by_value(tasks)
    if arguments.scheduler:
        return Client(arguments.scheduler, timeout="30s"), None
    workers = arguments.workers or os.cpu_count() or 1
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR)
    return Client(cluster), cluster


def unusable_workers(client: Any, program: str) -> List[Tuple[str, str]]:
    """Workers that cannot run mgdump, as (address, reason) pairs."""
    checks: Dict[str, tasks.WorkerCheck] = client.run(tasks.check_worker, program)
    return [(address, f"{check['host']}: {check['error']}")
            for address, check in sorted(checks.items()) if not check["ok"]]


def gather_statistics(client: Any, program: str, files: List[str], words: List[str],
                      progress: Progress) -> List[tasks.FileResult]:
    from distributed import as_completed

    futures = client.map(tasks.statistics_of_file, [program] * len(files), files,
                         [words] * len(files), pure=False)
    results: List[tasks.FileResult] = []
    for future in as_completed(futures):
        result: tasks.FileResult = future.result()
        results.append(result)
        progress.file_done(result.get("frames", 0), failed="error" in result)
    return results


class MergeFailed(Exception):
    pass


def merge(program: str, counted: List[tasks.FileResult], words: List[str],
          as_json: bool) -> Tuple[int, str]:
    """mgdump --merge-stats over the statistics files: its exit status and
    its tables (or the merged statistics file, with as_json). What it says
    about a file names the capture, not the scratch file."""
    executable = tasks.find_mgdump(program)
    if not executable:
        raise MergeFailed(f"{program}: not found here, where the statistics are merged")
    with tempfile.TemporaryDirectory(prefix="mgdump-cluster-merge-") as scratch:
        names: Dict[str, str] = {}
        paths = []
        for index, result in enumerate(counted):
            path = os.path.join(scratch, f"{index:06d}.json")
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as stream:
                stream.write(result["text"])
            names[path] = result["file"]
            paths.append(path)
        merged = os.path.join(scratch, "merged.json")
        command = [executable, "--merge-stats", *paths, *words]
        if as_json:
            command += ["--stats-json", merged]
        try:
            run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 errors="replace")
        except OSError as problem:
            raise MergeFailed(f"{executable}: {problem}") from problem
        for line in run.stderr.splitlines():
            for path, name in names.items():
                line = line.replace(path, name)
            warn(line[len("mgdump: "):] if line.startswith("mgdump: ") else line)
        output = run.stdout
        if as_json and run.returncode != EXIT_USAGE:
            try:
                with open(merged, encoding="utf-8") as stream:
                    output = json.dumps(json.load(stream), indent=2) + "\n"
            except (OSError, ValueError) as problem:
                raise MergeFailed(f"mgdump wrote no merged statistics: {problem}") from problem
    return run.returncode, output


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        files = inputs.capture_files(arguments.paths)
    except inputs.InputError as problem:
        warn(str(problem))
        return EXIT_USAGE
    logging.getLogger("distributed").setLevel(logging.ERROR)
    client, cluster = open_client(arguments)
    try:
        bad = unusable_workers(client, arguments.mgdump)
        if bad:
            for address, reason in bad:
                warn(f"worker {address} cannot run mgdump: {reason}")
            return EXIT_FAILURE
        progress = Progress(len(files), enabled={"auto": None, "always": True, "never": False}[arguments.progress])
        results = gather_statistics(client, arguments.mgdump, files, mgdump_arguments(arguments), progress)
        progress.clear()
    finally:
        client.close()
        if cluster:
            cluster.close()

    failed = [result for result in results if "error" in result]
    usage = [result for result in failed if result.get("usage")]
    if usage:
        warn(usage[0]["error"])
        return EXIT_USAGE
    for result in sorted(failed, key=lambda r: r["file"]):
        warn(f"{result['file']}: {result['error']}")
    counted = sorted((result for result in results if "text" in result), key=lambda r: r["file"])
    cut = [result for result in counted if "cut" in result]
    for result in cut:
        warn(f"{result['file']}: {result['cut']}; its statistics count what was read before that")
    try:
        status, output = merge(arguments.mgdump, counted, statistic_words(arguments), arguments.json)
    except MergeFailed as problem:
        warn(str(problem))
        return EXIT_FAILURE
    sys.stdout.write(output)
    if status == EXIT_USAGE:
        return EXIT_USAGE
    if failed:
        warn(f"{len(failed)} of {len(files)} files failed; the statistics cover the other {len(counted)}")
    if cut:
        warn(f"{len(cut)} of {len(files)} files were cut short")
    return EXIT_SUCCESS if not failed and not cut and status == EXIT_SUCCESS else EXIT_FAILURE
