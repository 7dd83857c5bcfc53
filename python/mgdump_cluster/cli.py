"""mgdump-cluster: the MEGACO statistics of many capture files, each file one
Dask task running mgdump, added up exactly."""
import argparse
import json
import logging
import os
import sys

from . import inputs, merge, tables, tasks
from .progress import Progress

EXIT_SUCCESS, EXIT_FAILURE, EXIT_USAGE = 0, 1, 2
KNOWN_STATISTICS = ("srt", "errors", "peers")

EPILOG = """\
Each file is read by one mgdump process on a worker ('mgdump -q -r FILE
--stats-json ...'), so the workers of an existing cluster need mgdump
installed and the files at the same path; the workers are checked first.
Files of one capture point (one folder, as a rotation writes them) are put
in the order of their first frame, so that a transaction cut by a rotation
is matched across the cut and counted once.

Exit status: 0 success, 1 a file or a worker failed (the other files still
count), 2 a usage error.

Examples:
  mgdump-cluster /captures/gw1 /captures/gw2
  mgdump-cluster -z megaco,srt --workers 4 'week/*.pcap'
  mgdump-cluster --scheduler tcp://10.1.2.3:8786 --json /shared/captures > stats.json
"""


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="mgdump-cluster", description=__doc__.strip(), epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="capture files, folders (searched for captures) or glob patterns")
    parser.add_argument("-z", dest="statistics", action="append", metavar="megaco,KIND[,FILTER]",
                        help="a statistic: megaco,srt, megaco,errors or megaco,peers, with an optional "
                             "display filter of its own (default: all three)")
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
                        help="the mgdump to run on the workers (default: the one installed beside "
                             "mgdump-cluster, else mgdump on the workers' PATH)")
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


def mgdump_arguments(arguments):
    words = []
    for statistic in arguments.statistics or [f"megaco,{kind}" for kind in KNOWN_STATISTICS]:
        words += ["-z", statistic]
    if arguments.display_filter:
        words += ["-Y", arguments.display_filter]
    if arguments.analysis_window:
        words += ["--analysis-window", arguments.analysis_window]
    for preference in arguments.preferences:
        words += ["-o", preference]
    return words


def statistic_order(arguments):
    """(kind, index among that kind's statistics) in the order of -z, as
    mgdump prints its tables."""
    order, seen = [], {}
    for statistic in arguments.statistics or [f"megaco,{kind}" for kind in KNOWN_STATISTICS]:
        kind = statistic.split(",", 2)[1]
        order.append((kind, seen.get(kind, 0)))
        seen[kind] = seen.get(kind, 0) + 1
    return order


def warn(message):
    print(f"mgdump-cluster: {message}", file=sys.stderr)


def open_client(arguments):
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


def unusable_workers(client, program):
    """Workers that cannot run mgdump, as (address, reason) pairs."""
    checks = client.run(tasks.check_worker, program)
    return [(address, f"{check['host']}: {check['error']}")
            for address, check in sorted(checks.items()) if not check["ok"]]


def gather_statistics(client, program, files, words, progress):
    from distributed import as_completed

    futures = client.map(tasks.statistics_of_file, [program] * len(files), files,
                         [words] * len(files), pure=False)
    results = []
    for future in as_completed(futures):
        result = future.result()
        results.append(result)
        frames = result.get("stats", {}).get("capture", {}).get("frames", 0)
        progress.file_done(frames, failed="error" in result)
    return results


def main(argv=None):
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
    good = [result for result in results if "stats" in result]
    merged = merge.merge_files([(inputs.capture_point(r["file"]), r["file"], r["stats"]) for r in good])
    if arguments.json:
        json.dump(merged, sys.stdout, indent=2)
        sys.stdout.write("\n")
    else:
        sys.stdout.write(tables.render(merged, statistic_order(arguments)))
    if failed:
        warn(f"{len(failed)} of {len(files)} files failed; the statistics cover the other {len(good)}")
        return EXIT_FAILURE
    return EXIT_SUCCESS
