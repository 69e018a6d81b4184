#!/usr/bin/python3
"""Makes the static CalSans faces from the variable Cal Sans font: for each weight, the
display instance (optical size 45, geometry 50, the other axes at their defaults) with its
names and OS/2 weight class set for that weight. The family is renamed "CalSans", so these
faces never stand in for the variable font that the interface draws as "Cal Sans".

Usage: make_calsans_faces.py CalSansVF.ttf OUTPUT_PATTERN WEIGHT...
OUTPUT_PATTERN holds "{weight}", e.g. build/assets/fonts/text/CalSans-{weight}.ttf.
"""
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

LOCATION = {"opsz": 45.0, "GEOM": 50.0}


def main(source, pattern, weights):
    for weight in weights:
        font = TTFont(source)
        location = {axis.axisTag: axis.defaultValue for axis in font["fvar"].axes}
        location.update(LOCATION)
        location["wght"] = float(weight)
        static = instancer.instantiateVariableFont(font, location, updateFontNames=True)
        static["OS/2"].usWeightClass = int(weight)
        for record in static["name"].names:
            if record.nameID in (1, 3, 4, 16):
                record.string = record.toUnicode().replace("Cal Sans", "CalSans")
        static.save(pattern.format(weight=weight))
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 4:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
