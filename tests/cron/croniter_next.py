#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""croniter_next.py EXPRESSION ZONE "YYYY-MM-DD HH:MM" COUNT

The next COUNT times at which EXPRESSION runs, strictly after the given
minute of local time in ZONE, one ISO 8601 time a line: an oracle for
crondctl next that shares none of its code (Debian's python3-croniter)."""
import sys
from datetime import datetime

import pytz
from croniter import croniter

expression, zone, after, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
tz = pytz.timezone(zone)
start = tz.localize(datetime.strptime(after, "%Y-%m-%d %H:%M"))
it = croniter(expression, start)
for _ in range(count):
    print(it.get_next(datetime).isoformat())
