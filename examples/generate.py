#!/usr/bin/env python3
"""Writes the example journey: oxts.txt, egi.txt and dialogue.txt.

A car drives for 100 seconds through a long S-bend heading roughly south,
so its heading swings across the 180 degree seam several times. The OXTS
logger records it at 100 Hz with the heading from 0 to 360 degrees; the EGI
unit reports once a second, from 5 seconds before the OXTS log starts to 4
seconds before it ends, with small offsets and noise of its own and the
heading from -180 to 180 degrees. Seeded, so every run writes the same bytes.

Columns of both logs: time of day (hours), latitude and longitude (degrees),
altitude (metres above the ellipsoid), pitch and roll (degrees), heading
(degrees); the EGI log adds an eighth column, the altitude above mean sea
level (metres).

Run it from anywhere: python3 examples/generate.py
"""

import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
SEED = 20240611

T0 = 14.2            # OXTS start, hours (14:12:00)
OXTS_RATE = 100      # records per second
DURATION = 100.0     # seconds of OXTS log
EGI_LEAD = 5         # EGI starts this many seconds before the OXTS log
EGI_SHORT = 4        # and stops this many seconds before it ends
SPEED = 14.0         # metres per second
EARTH = 6378137.0    # metres
GEOID = 46.3         # ellipsoid minus mean sea level, metres
LAT0, LON0, ALT0 = 52.0115769, 4.3570677, 43.2


def heading(s):
    """True heading at s seconds after the OXTS start, degrees 0..360."""
    return (180.0 + 25.0 * math.sin(2 * math.pi * s / 40.0) + 0.05 * s) % 360.0


def trajectory(t_end, step):
    """Samples (s, lat, lon, alt, pitch, roll, heading) from -EGI_LEAD to t_end."""
    lat, lon = math.radians(LAT0), math.radians(LON0)
    out = []
    n = int(round((t_end + EGI_LEAD) / step))
    for k in range(n + 1):
        s = -EGI_LEAD + k * step
        h = heading(s)
        # Turn rate in degrees per second gives the roll of a car in the bend.
        rate = (heading(s + 0.05) - heading(s - 0.05) + 540.0) % 360.0 - 180.0
        rate /= 0.1
        roll = 0.35 * rate
        alt = ALT0 + 2.5 * math.sin(2 * math.pi * s / 70.0)
        pitch = math.degrees(math.atan2(2.5 * 2 * math.pi / 70.0 * math.cos(2 * math.pi * s / 70.0), SPEED))
        out.append((s, math.degrees(lat), math.degrees(lon), alt, pitch, roll, h))
        north = SPEED * math.cos(math.radians(h)) * step
        east = SPEED * math.sin(math.radians(h)) * step
        lat += north / EARTH
        lon += east / (EARTH * math.cos(lat))
    return out


def hours(s):
    return T0 + s / 3600.0


def main():
    rng = random.Random(SEED)
    step = 1.0 / OXTS_RATE
    track = trajectory(DURATION, step)
    per_second = OXTS_RATE

    with open(os.path.join(HERE, "oxts.txt"), "w", newline="\n") as f:
        for s, lat, lon, alt, pitch, roll, h in track:
            if s < 0 or s >= DURATION:
                continue
            # The logger's own noise: millimetres and hundredths of a degree.
            f.write("%.9f %.9f %.9f %.3f %.3f %.3f %.3f\n" % (
                hours(s),
                lat + rng.gauss(0, 2e-9), lon + rng.gauss(0, 3e-9),
                alt + rng.gauss(0, 0.004),
                pitch + rng.gauss(0, 0.01), roll + rng.gauss(0, 0.01),
                (h + rng.gauss(0, 0.01)) % 360.0))

    # The EGI solution sits a little off the OXTS one and wanders slowly.
    with open(os.path.join(HERE, "egi.txt"), "w", newline="\n") as f:
        for sec in range(0, EGI_LEAD + int(DURATION) - EGI_SHORT + 1):
            s, lat, lon, alt, pitch, roll, h = track[sec * per_second]
            drift = s / DURATION
            dlat = (1.8e-6 + 0.6e-6 * drift) + rng.gauss(0, 2e-7)
            dlon = (-2.4e-6 + 0.9e-6 * drift) + rng.gauss(0, 3e-7)
            alt_e = alt + 0.8 - 0.3 * drift + rng.gauss(0, 0.12)
            hdg = h + 0.35 + rng.gauss(0, 0.08)
            hdg = (hdg + 180.0) % 360.0 - 180.0
            f.write("%.9f %.9f %.9f %.3f %.3f %.3f %.3f %.3f\n" % (
                hours(s), lat + dlat, lon + dlon, alt_e,
                pitch + 0.12 + rng.gauss(0, 0.03), roll - 0.08 + rng.gauss(0, 0.03),
                hdg, alt_e - GEOID))

    # altsel true: the OXTS altitude is above the ellipsoid, like the EGI's
    # 4th column. Smoothing over 10 EGI records, 10 seconds at 1 Hz.
    with open(os.path.join(HERE, "dialogue.txt"), "w", newline="\n") as f:
        f.write("egi.txt\noxts.txt\n0.0 0.0 T 10.0\n")


if __name__ == "__main__":
    main()
