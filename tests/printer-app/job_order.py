#!/usr/bin/python3
"""Checks from a printer application's log that its printer took jobs
first come, first served, one at a time.

  job_order.py LOG ID...

For the jobs ID...: each was started once and completed; no two were
printing at once; and when a job started, no job of a smaller id (all of
one priority) was ready, its document received, and left waiting. Prints "job_order: N jobs in order"
or the first fault; exit status 0 when none.
"""
import re
import sys
from datetime import datetime

LINE = re.compile(r"^\w \[(\S+)Z\] \[Job (\d+)\] (Received \d+ bytes|Starting print job|Completed|Aborted|Canceled)")
SLACK_MS = 5  # the log's clock is in milliseconds


def main():
    log, ids = sys.argv[1], [int(i) for i in sys.argv[2:]]
    ready, start, end, starts = {}, {}, {}, {}
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if not m:
                continue
            t = datetime.strptime(m.group(1), "%Y-%m-%dT%H:%M:%S.%f").timestamp() * 1000
            job, what = int(m.group(2)), m.group(3)
            if what.startswith("Received"):
                ready.setdefault(job, t)
            elif what == "Starting print job":
                starts[job] = starts.get(job, 0) + 1
                start.setdefault(job, t)
            elif what == "Completed":
                end[job] = t
    faults = []
    for j in ids:
        if starts.get(j, 0) != 1:
            faults.append("job %d was started %d times" % (j, starts.get(j, 0)))
        elif j not in end:
            faults.append("job %d did not complete" % j)
        elif j not in ready:
            faults.append("job %d has no document" % j)
    if not faults:
        by_start = sorted(ids, key=lambda j: start[j])
        for a, b in zip(by_start, by_start[1:]):
            if start[b] < end[a]:
                faults.append("jobs %d and %d were printing at once" % (a, b))
        for j in ids:
            for k in ids:
                if k < j and ready[k] + SLACK_MS < start[j] and start[j] < start[k]:
                    faults.append("job %d, ready %d ms before job %d started, waited behind it"
                                  % (k, start[j] - ready[k], j))
                    break
    if faults:
        print("job_order: " + faults[0] + (" (and %d more)" % (len(faults) - 1) if len(faults) > 1 else ""))
        return 1
    print("job_order: %d jobs in order" % len(ids))
    return 0


if __name__ == "__main__":
    sys.exit(main())
