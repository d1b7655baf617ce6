"""Pointing error of a calibration, pair by pair (run it as a script, or
cell by cell in an editor that knows the "# %%" cells).

    python3 pointing_error.py [DEMO_FOLDER] [pinhole|fisheye[-ground-plane]]

DEMO_FOLDER is what `zelt demo` writes (zelt-demo/ unless given; the
ground-plane model's setups after `zelt demo --model both`). For every
calibration pair it measures two errors, in degrees between the dome's axis
where the library points it and where the pair says it should point: the
pair located back through the calibration of all pairs, and located through
a calibration without that pair (what the fit predicts at a point it did
not see). With matplotlib installed it plots both over the master picture
into pointing-error-MODEL.png.
"""

# %% The setup and the pairs that the demo wrote
import sys
from pathlib import Path

import numpy as np

import zeltracking as zt

folder = Path(sys.argv[1] if len(sys.argv) > 1 else "zelt-demo")
model = sys.argv[2] if len(sys.argv) > 2 else "pinhole"
camera = zt.Camera.from_json(folder / ("calibration-%s.json" % model))  # and its model
pairs = np.loadtxt(folder / ("pairs-%s.csv" % camera.model.value), delimiter=",", skiprows=2)
pairs[:, 2:] /= 10  # pan and tilt: tenths of a degree in the file

# %% Calibrate with all pairs; each pair located back
with zt.Instance(camera) as inst:
    cal = inst.calibrate(pairs)
back = cal.diagnostics.error_deg

# %% Leave one out: calibrate without each pair, locate that pair
held_out = np.full(len(pairs), np.nan)
with zt.Instance(camera) as inst:
    for i in range(len(pairs)):
        try:
            inst.calibrate(np.delete(pairs, i, axis=0))
            d = inst.locate(pairs[i, :2])
        except zt.ZeltError as e:
            print("pair %d: %s" % (i, e))
            continue
        held_out[i] = zt.axis_angle_deg(d.pan_deg, d.tilt_deg, pairs[i, 2], pairs[i, 3])

# %% The figures
print("%s camera, %s model, %d pairs, pointing error in degrees"
      % (camera.model.value, camera.calibration_model.value, len(pairs)))
print("                          median    max")
for name, e in (("pairs located back", back), ("each pair left out", held_out)):
    print("  %-22s %7.3f %7.3f" % (name, np.nanmedian(e), np.nanmax(e)))

# %% The plot, when matplotlib is installed
try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    print("matplotlib is not installed (Debian: python3-matplotlib): no plot")
    sys.exit(0)
fig, axes = plt.subplots(1, 2, figsize=(11, 4), sharey=True)
w, h = camera.picture
top = np.nanmax(np.concatenate([back, held_out]))  # one colour scale for both
for ax, e, title in zip(axes, (back, held_out), ("located back", "left out of the fit")):
    s = ax.scatter(pairs[:, 0], pairs[:, 1], c=e, cmap="viridis", vmin=0, vmax=top, s=60)
    ax.set(xlim=(0, w), ylim=(h, 0), aspect="equal", title="pairs " + title)
fig.colorbar(s, ax=axes, label="pointing error (degrees)")
out = "pointing-error-%s.png" % model
fig.savefig(out, dpi=100, bbox_inches="tight")
print("wrote", out)
